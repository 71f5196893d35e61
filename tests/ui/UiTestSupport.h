// Shared pieces of the alert tests: a hidden owner window that records what the alerts
// send it, message pumping, and a helper thread that drives pop-up menus with keys.
#pragma once
#include "NotifierValues.h"
#include <DesktopAlertWnd.h>
#include <windows.h>
#include <chrono>
#include <functional>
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

inline void Pump(int milliseconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    MSG message;
    while (std::chrono::steady_clock::now() < end)
    {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
}

// Pumps messages until `done` or about `milliseconds`; returns `done`'s last answer.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20)
    {
        if (done())
            return true;
        Pump(20);
    }
    return done();
}

// Posts `keys` to the next pop-up menu (class #32768) of this process once it is open.
class CMenuDriver
{
  public:
    explicit CMenuDriver(std::vector<WPARAM> keys)
        : m_thread([keys] {
              HWND menu = nullptr;
              for (int i = 0; i < 500 && !menu; ++i)
              {
                  menu = FindOurMenu();
                  if (!menu)
                      Sleep(10);
              }
              if (!menu)
                  return;
              Sleep(50);
              for (WPARAM key : keys)
              {
                  PostMessageW(menu, WM_KEYDOWN, key, 0);
                  Sleep(30);
              }
          })
    {
    }
    ~CMenuDriver() { m_thread.join(); }

  private:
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
    std::thread m_thread;
};

} // namespace UiTest
