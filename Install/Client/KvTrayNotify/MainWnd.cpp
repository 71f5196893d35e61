#include "MainWnd.h"

#include "AlertDlg.h"
#include "DesktopAlertWnd.h"
#include "KvError.h"
#include "KvTrace.h"
#include "VisualStyle.h"
#include "resource.h"
#include "utils.h"

namespace
{

constexpr WORD kMenuAndAccelerators = 109; // named by the class and the loop; the resources hold neither
constexpr HRESULT kComAlreadyInitialised = RPC_E_CHANGED_MODE;
constexpr HRESULT kComSecurityAlreadySet = RPC_E_TOO_LATE;
constexpr wchar_t kSourceFile[] = L"MainWnd.cpp"; // not the build machine's path

UINT MinutesToMs(uint64_t minutes)
{
    return static_cast<UINT>(static_cast<uint32_t>(minutes) * 60000u);
}

} // namespace

uint32_t ReminderMinutes(uint64_t requested, int32_t timeoutMinutes, int32_t remainingWholeMinutes)
{
    if (timeoutMinutes == 0)
        return static_cast<uint32_t>(requested);
    // A deadline already passed gives a negative count, which as unsigned never
    // cuts the postponement.
    const uint32_t remaining = static_cast<uint32_t>(remainingWholeMinutes);
    if (requested <= remaining)
        return static_cast<uint32_t>(requested);
    // Fewer than 5 minutes would come back after the restart: no reminder.
    return remaining > 5 ? remaining - 5 : 0;
}

CDateTime RestartDeadline(int32_t timeoutMinutes)
{
    return timeoutMinutes != 0 ? CDateTime::Now().PlusMinutes(timeoutMinutes) : CDateTime::Invalid();
}

CMainWnd::~CMainWnd()
{
    // The window outlives this object (it is not destroyed at the end); messages
    // that still reach it must not find a dangling object.
    if (m_window && IsWindow(m_window))
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
}

void CMainWnd::Create(OperationCode operation, bool completed, int32_t timeoutMinutes, bool interactive)
{
    m_operation = operation;
    m_completed = completed;
    m_timeout = timeoutMinutes;
    m_interactive = interactive;

    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterWindowClass(instance);
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(kMenuAndAccelerators));
    CreateHiddenWindow(instance);
    KvFramework::SetVisualStyle(KvFramework::VisualStyle::Office2007);
    StartCom();
    StartTrayIcon();
    _TrayHelper trayHelper;
    trayHelper.SetTrayItemVisible();
    m_trayIcon.SetTip(m_operation, m_completed);

    m_deadline = RestartDeadline(m_timeout);
    // Installation and removal start counting down only when the installer reports
    // completion, even when started as completed.
    if (m_timeout != 0 && m_operation != uninstall && m_operation != install)
        m_restartTimer = SetTimer(m_window, TIMER_RESTART, MinutesToMs(m_timeout), nullptr);
    ShowNewAlert();
    if (!m_completed)
        m_animationTimer = SetTimer(m_window, TIMER_TRAY_ANIMATION, TRAY_ANIMATION_PERIOD_MS, nullptr);

    RunMessageLoop(accelerators);
    m_trayIcon.KillIcon();
    CoUninitialize();
}

void CMainWnd::RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_KVTRAYNOTIFY));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(kMenuAndAccelerators);
    windowClass.lpszClassName = kMainWindowClass;
    if (!RegisterClassExW(&windowClass))
        KvBase::ThrowKvError(GetLastError(), kSourceFile, __LINE__, L"CMainWnd::Create");
}

void CMainWnd::CreateHiddenWindow(HINSTANCE instance)
{
    m_window = CreateWindowExW(0, kMainWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                               instance, nullptr);
    if (!m_window)
        KvBase::ThrowKvError(GetLastError(), kSourceFile, __LINE__, L"CMainWnd::Create");
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(m_window, SW_HIDE);
}

// COM serves the tray helper. A failure ends the program like any other set-up
// failure: the HRESULT becomes the error's code and so the exit code.
void CMainWnd::StartCom()
{
    HRESULT result = CoInitialize(nullptr);
    if (FAILED(result) && result != kComAlreadyInitialised)
        KvBase::ThrowKvError(static_cast<uint32_t>(result), kSourceFile, __LINE__, L"CMainWnd::Create");
    result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(result) && result != kComSecurityAlreadySet)
        KvBase::ThrowKvError(static_cast<uint32_t>(result), kSourceFile, __LINE__, L"CMainWnd::Create");
}

void CMainWnd::StartTrayIcon()
{
    m_trayIcon.Initialize(m_window);
    m_trayIcon.AddIcon();
}

void CMainWnd::RunMessageLoop(HACCEL accelerators)
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) != 0)
    {
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

LRESULT CALLBACK CMainWnd::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CMainWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return 1; // during CreateWindowExW, before the object is attached
    return self->WndProc(window, message, wParam, lParam);
}

LRESULT CMainWnd::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KvFramework::AlertClosedMessage())
        OnAlertClosed(lParam);

    switch (message)
    {
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_DESTROY:
        m_trayIcon.KillIcon();
        PostQuitMessage(0);
        return 0;
    case WM_ENDSESSION:
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDM_EXIT)
            break;
        DestroyWindow(window);
        return 0;
    case WM_REMIND_LATER:
        OnRemindLater(lParam);
        return 0;
    case WM_TRAY_CALLBACK:
        if (lParam != WM_LBUTTONDBLCLK)
            break;
        // The reminder path: shows the alert again when none is current.
        SendMessageW(window, WM_TIMER, m_reminderTimer, 0);
        return 0;
    case WM_INSTALL_COMPLETE:
        OnInstallComplete(lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void CMainWnd::OnAlertClosed(LPARAM alert)
{
    if (reinterpret_cast<CKvsDesktopAlertWnd*>(alert) == m_currentAlert)
        m_currentAlertOpen = false;
    // While the operation runs the closed alert stays current, so that neither a
    // reminder nor a double click opens another one before completion.
    if (m_operation != upgrade && !m_completed)
        return;
    CFuncTraceContext trace(L"CMainWnd::WndProc", kSourceFile, __LINE__);
    trace.Trace(KvBase::Info, L"%s", L"AFX_WM_ON_CLOSEPOPUPWINDOW");
    m_currentAlert = nullptr;
}

void CMainWnd::OnTimer(UINT_PTR timer)
{
    if (timer == m_reminderTimer)
        OnReminder();
    else if (timer == m_animationTimer)
    {
        m_trayIcon.Animate();
        KillTimer(m_window, m_animationTimer);
        m_animationTimer = SetTimer(m_window, TIMER_TRAY_ANIMATION, TRAY_ANIMATION_PERIOD_MS, nullptr);
    }
    else if (timer == m_restartTimer)
        OnRestart();
}

void CMainWnd::OnReminder()
{
    // The reminder timer keeps running: a notice closed by the user comes back at
    // the next period.
    if (!m_currentAlert)
        ShowNewAlert();
}

void CMainWnd::OnRestart()
{
    CloseCurrentAlert();
    KillTimer(m_window, m_restartTimer);
    RestartOs(0);
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
}

void CMainWnd::OnRemindLater(LPARAM minutes)
{
    KillTimer(m_window, m_reminderTimer);
    const int32_t remaining = m_timeout != 0 ? WholeMinutesBetween(CDateTime::Now(), m_deadline) : 0;
    const uint32_t delay = ReminderMinutes(static_cast<uint64_t>(minutes), m_timeout, remaining);
    if (delay != 0)
        m_reminderTimer = SetTimer(m_window, TIMER_REMINDER, MinutesToMs(delay), nullptr);
    // The alert closes itself right after sending this message.
    m_currentAlert = nullptr;
    m_currentAlertOpen = false;
}

void CMainWnd::OnInstallComplete(LPARAM timeoutMinutes)
{
    CFuncTraceContext trace(L"CMainWnd::WndProc", kSourceFile, __LINE__);
    trace.Trace(KvBase::Info, L"%s", L"WM_INSTALL_COMPLETE");
    // Set before closing the alert: its close notification, sent back while the
    // alert closes, must see the operation completed.
    m_completed = true;
    KillTimer(m_window, m_animationTimer);
    m_trayIcon.SetImage(0);
    // A negative timeout would put the deadline in the past; like 0 it keeps the
    // timeout the notifier already has.
    const auto newTimeout = static_cast<int32_t>(static_cast<uint32_t>(timeoutMinutes));
    if (newTimeout > 0)
        m_timeout = newTimeout;
    m_deadline = RestartDeadline(m_timeout);
    CloseCurrentAlert();
    ShowNewAlert();
    // Re-arming the same timer starts a running countdown again from its full length.
    if (m_timeout != 0)
        m_restartTimer = SetTimer(m_window, TIMER_RESTART, MinutesToMs(m_timeout), nullptr);
    KillTimer(m_window, m_reminderTimer);
    m_trayIcon.SetTip(m_operation, true);
}

void CMainWnd::ShowNewAlert()
{
    auto* alert = new CKvsDesktopAlertWnd(m_operation, m_completed, m_deadline, m_interactive);
    m_currentAlert = alert;
    m_currentAlertOpen = true;
    alert->Show(m_window);
    // The alert may already be gone again if its window could not be made.
    m_currentAlertWindow = m_currentAlertOpen ? alert->GetHwnd() : nullptr;
}

void CMainWnd::CloseCurrentAlert()
{
    if (!m_currentAlert)
        return;
    if (m_currentAlertOpen && IsWindow(m_currentAlertWindow))
        SendMessageW(m_currentAlertWindow, WM_CLOSE, 0, 0);
}
