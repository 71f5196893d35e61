// Shared pieces of the alert tests: a hidden owner window that records what the alerts
// send it, message pumping (MessagePump.h), and a helper thread that drives pop-up menus
// with keys.
#pragma once
#include "MessagePump.h"
#include "NotifierValues.h"
#include <DateTime.h>
#include <DesktopAlertWnd.h>
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace UiTest
{

struct Received
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int deletedBefore; // alert objects deleted when the message arrived
};

inline int g_alertsDeleted = 0;

// Hidden top-level window standing in for the main window.
class COwnerRecorder
{
  public:
    COwnerRecorder()
    {
        static const ATOM atom = [] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.lpfnWndProc = Proc;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"KvTest.AlertOwner";
            return RegisterClassExW(&windowClass);
        }();
        (void)atom;
        m_hwnd = CreateWindowExW(0, L"KvTest.AlertOwner", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~COwnerRecorder() { DestroyWindow(m_hwnd); }
    COwnerRecorder(const COwnerRecorder&) = delete;
    COwnerRecorder& operator=(const COwnerRecorder&) = delete;

    HWND Hwnd() const { return m_hwnd; }
    std::vector<Received> received;

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<COwnerRecorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && (message == WM_REMIND_LATER || message == KvFramework::AlertClosedMessage()))
        {
            self->received.push_back({message, wParam, lParam, g_alertsDeleted});
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND m_hwnd = nullptr;
};

// Posts `keys` to the next pop-up menu (class #32768) of this process once it is open.
// A menu runs a modal loop on the thread that opened it, so a menu the keys do not close
// would block the test until the CTest timeout: after a bound the driver closes it
// itself, and the test fails with what went wrong.
class CMenuDriver
{
  public:
    explicit CMenuDriver(std::vector<WPARAM> keys, DWORD boundMs = 5000)
        : m_thread([this, keys, boundMs] { m_failure = Drive(keys, boundMs); })
    {
    }
    ~CMenuDriver()
    {
        m_thread.join();
        if (!m_failure.empty())
            ADD_FAILURE() << "menu driver: " << m_failure;
    }
    CMenuDriver(const CMenuDriver&) = delete;
    CMenuDriver& operator=(const CMenuDriver&) = delete;

  private:
    static std::string Drive(const std::vector<WPARAM>& keys, DWORD boundMs)
    {
        HWND menu = WaitFor([] { return FindOurMenu(); }, boundMs);
        if (!menu)
            return "no pop-up menu opened within " + std::to_string(boundMs) + " ms";
        Sleep(50);
        for (WPARAM key : keys)
        {
            PostMessageW(menu, WM_KEYDOWN, key, 0);
            Sleep(30);
        }
        if (WaitFor([menu] { return IsWindowVisible(menu) ? nullptr : menu; }, boundMs))
            return {};
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(menu, WM_CANCELMODE, 0, 0);
        return "the menu was still open " + std::to_string(boundMs) + " ms after the keys; closed it";
    }
    // Polls `found` every 10 ms until it gives a window or `boundMs` passed.
    template <typename Find> static HWND WaitFor(Find found, DWORD boundMs)
    {
        const ULONGLONG end = GetTickCount64() + boundMs;
        for (;;)
        {
            if (HWND window = found())
                return window;
            if (GetTickCount64() >= end)
                return nullptr;
            Sleep(10);
        }
    }

    static HWND FindOurMenu()
    {
        for (HWND window = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); window;
             window = FindWindowExW(nullptr, window, L"#32768", nullptr))
        {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(window))
                return window;
        }
        return nullptr;
    }
    std::string m_failure;
    std::thread m_thread; // last: starts once the rest is built
};

constexpr int kNoDeadline = -1;

// A deadline `minutes` whole minutes from now, with half a minute to spare so that the
// seconds the test takes never change the count; kNoDeadline gives none.
inline CDateTime DeadlineIn(int minutes)
{
    if (minutes == kNoDeadline)
        return CDateTime::Invalid();
    return CDateTime(CDateTime::Now().Days() + (minutes * 60.0 + 30.0) / 86400.0);
}

} // namespace UiTest
