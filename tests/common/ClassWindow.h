// A hidden window of a class the test process registers for it. Tests make one of the
// notifier's class to stand in for a running instance: the notifier finds its instance
// by that class alone (among top-level windows), and then judges the window's process.
#pragma once
#include <windows.h>

namespace KvTest
{

// Registers `className` with `procedure`, makes one hidden top-level window of it, and
// takes both away again. Top-level as the notifier's own window is: a message-only
// window would not be among the windows a search by class goes through on Windows.
class CClassWindow
{
  public:
    explicit CClassWindow(const wchar_t* className, WNDPROC procedure = DefWindowProcW)
        : m_className(className)
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        m_registered = RegisterClassExW(&windowClass) != 0;
        if (m_registered)
            m_window = CreateWindowExW(0, className, L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    }
    ~CClassWindow()
    {
        if (m_window)
            DestroyWindow(m_window);
        // A class goes only once no window of it is left.
        if (m_registered)
            UnregisterClassW(m_className, GetModuleHandleW(nullptr));
    }
    CClassWindow(const CClassWindow&) = delete;
    CClassWindow& operator=(const CClassWindow&) = delete;

    // Null when the class was already registered in this process or the window could not be made.
    HWND Window() const { return m_window; }

  private:
    const wchar_t* m_className;
    bool m_registered = false;
    HWND m_window = nullptr;
};

} // namespace KvTest
