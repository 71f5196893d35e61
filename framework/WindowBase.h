// One C++ object per window, found through the window's handle.
//
// The object's address travels in the creation call: CreateWindowExW's last parameter,
// attached at WM_NCCREATE, the first message of a window; for a dialog the lParam of
// CreateDialogParamW, attached at WM_INITDIALOG, the first message that carries it.
// Every message from then on goes to the object's HandleMessage inside a dispatch scope
// and the exception boundary; after WM_NCDESTROY the object is detached and told, by
// OnWindowGone, that its window has gone. A message without an object (before the
// attachment, or to a window that outlives its object) gets the default handling.
//
// Derived provides HandleMessage(UINT, WPARAM, LPARAM), returning LRESULT for a window
// and INT_PTR for a dialog, and may hide OnWindowGone.
#pragma once
#include "DispatchScope.h"
#include "MessageBoundary.h"

#include <windows.h>

namespace KvFramework
{

template <typename Derived> class CWindowBase
{
  public:
    HWND GetHwnd() const { return m_hwnd; }

  protected:
    CWindowBase() = default;
    ~CWindowBase() = default;
    CWindowBase(const CWindowBase&) = delete;
    CWindowBase& operator=(const CWindowBase&) = delete;

    // For a window that outlives its object: what still reaches it finds no object.
    void DetachFromWindow() noexcept
    {
        if (m_hwnd && IsWindow(m_hwnd))
            SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    }

    void OnWindowGone() {}

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        if (message == WM_NCCREATE)
            Attach(window, reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        Derived* self = FromHandle(window);
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        return Dispatch(self, window, message, wParam, lParam, LRESULT{0});
    }

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        if (message == WM_INITDIALOG)
            Attach(window, reinterpret_cast<void*>(lParam));
        Derived* self = FromHandle(window);
        if (!self)
            return FALSE;
        return Dispatch(self, window, message, wParam, lParam, INT_PTR{FALSE});
    }

    HWND m_hwnd = nullptr;

  private:
    static void Attach(HWND window, void* object) noexcept
    {
        auto* self = static_cast<Derived*>(object);
        if (!self)
            return;
        self->m_hwnd = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }

    static Derived* FromHandle(HWND window) noexcept
    {
        return reinterpret_cast<Derived*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }

    template <typename Result>
    static Result Dispatch(Derived* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           Result failed) noexcept
    {
        Detail::CDispatchScope scope;
        const Result result = GuardMessage(
            message, failed, [&] { return Result(self->HandleMessage(message, wParam, lParam)); });
        if (message == WM_NCDESTROY)
        {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->m_hwnd = nullptr;
            GuardMessage(message, 0, [&] {
                self->OnWindowGone();
                return 0;
            });
        }
        return result;
    }
};

} // namespace KvFramework
