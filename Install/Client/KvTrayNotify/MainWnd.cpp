#include "MainWnd.h"

#include "AlertDlg.h"
#include "DesktopAlertWnd.h"
#include "KvError.h"
#include "MessageBoundary.h"
#include "MessageFilter.h"
#include "OwnReport.h"
#include "TrayHelper.h"
#include "KvTrace.h"
#include "VisualStyle.h"
#include "resource.h"
#include "RestartAndSessions.h"
#include "SessionFacts.h"
#include "SystemClock.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <wtsapi32.h>

namespace
{

constexpr HRESULT kComAlreadyInitialised = RPC_E_CHANGED_MODE;
constexpr HRESULT kComSecurityAlreadySet = RPC_E_TOO_LATE;
// Every set-up step reports its errors under the operation the caller asked for.
constexpr wchar_t kCreateOperation[] = L"CMainWnd::Create";
// Posted to the main window when the tray may be set up now (a notice closed before it
// had arrived); anyone else posting it only has the tray set up sooner.
constexpr UINT kSetUpTrayMessage = WM_APP + 1011;
// The hidden station's look at the users' sessions.
constexpr UINT_PTR TIMER_SESSION_LOOK = 0xFFAE;
// A session's next start waits this long at most for the notifier started before it.
constexpr DWORD kSessionStartSettleMs = 15000;

std::wstring OwnImagePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
        {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

const CSystemClock g_systemClock;

} // namespace

const IClock& SystemClock()
{
    return g_systemClock;
}

UINT TaskbarCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

CMainWnd::CMainWnd(const IClock& clock) : m_clock(clock) {}

CMainWnd::~CMainWnd()
{
    // The window outlives this object (it is not destroyed at the end); messages
    // that still reach it must not find a dangling object.
    DetachFromWindow();
}

void CMainWnd::Create(OperationCode operation, bool completed, int32_t timeoutMinutes, bool interactive)
{
    m_values = NotifierValues{operation, completed, timeoutMinutes, interactive};
    m_lifecycle.emplace(m_clock, m_values, m_userState);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterWindowClass(instance);
    CreateHiddenWindow(instance);
    KvFramework::SetVisualStyle(KvFramework::VisualStyle::Office2007);
    // Everything that can fail is set up before the first notice, so a start that
    // cannot set itself up still shows nothing. The slow rest of the tray (drawing its
    // images, adding the icon, the shell's tray helper, the tip) waits until the notice
    // the user waits for has slid in: the shell's calls hold this thread (adding the icon
    // took up to 0.7 s on a busy machine), and the slide-in moves only while the thread
    // is free.
    StartCom();
    m_trayIcon.Initialize(m_hwnd);
    m_trayPending = true;
    Execute(m_lifecycle->Start());
    if (!LiveNotice())
        SetUpTray();
    if (m_relay)
    {
        // Logons and reconnections are told; the periodic look covers a notification lost.
        WTSRegisterSessionNotification(m_hwnd, NOTIFY_FOR_ALL_SESSIONS);
        SetTimer(m_hwnd, TIMER_SESSION_LOOK, kSessionLookPeriodMs, nullptr);
        LookAtSessions();
    }
    RunMessageLoop();
    m_trayIcon.KillIcon();
    CoUninitialize();
}

void CMainWnd::RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_KVTRAYNOTIFY));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kMainWindowClass;
    if (!RegisterClassExW(&windowClass))
        KvBase::RaiseKvError(GetLastError(), kCreateOperation);
}

void CMainWnd::CreateHiddenWindow(HINSTANCE instance)
{
    // The object is attached at WM_NCCREATE and so sees every message of its window.
    if (!CreateWindowExW(0, kMainWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                         instance, this))
        KvBase::RaiseKvError(GetLastError(), kCreateOperation);
    ShowWindow(m_hwnd, SW_HIDE);
    // Started elevated, the notifier would not hear the shell's broadcast otherwise.
    ChangeWindowMessageFilterEx(m_hwnd, TaskbarCreatedMessage(), MSGFLT_ALLOW, nullptr);
    if (m_windowObserver)
        m_windowObserver(m_hwnd);
}

// COM serves the tray helper. A failure ends the program like any other set-up
// failure: the HRESULT becomes the error's code and so the exit code.
void CMainWnd::StartCom()
{
    HRESULT result = CoInitialize(nullptr);
    if (FAILED(result) && result != kComAlreadyInitialised)
        KvBase::RaiseKvError(static_cast<uint32_t>(result), kCreateOperation);
    result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(result) && result != kComSecurityAlreadySet)
        KvBase::RaiseKvError(static_cast<uint32_t>(result), kCreateOperation);
}

// The tray, the images, the icon, the tray helper and the tip, once; the tip is the last
// one asked for meanwhile.
void CMainWnd::SetUpTray()
{
    if (!m_trayPending)
        return;
    m_trayPending = false;
    m_trayIcon.AddIcon();
    _TrayHelper trayHelper;
    trayHelper.SetTrayItemVisible();
    if (std::optional<LifecycleAction> tip = std::exchange(m_pendingTip, std::nullopt))
        Execute(*tip);
}

// What only moves the notice in, and so need not wait for the tray: the notice's own
// messages (its slide-in timer, its painting) and the tray's animation tick, which has
// no icon to animate yet.
bool CMainWnd::KeepsTrayWaiting(const MSG& message) const
{
    if (message.hwnd == m_hwnd)
        return message.message == WM_TIMER && message.wParam == TIMER_TRAY_ANIMATION;
    HWND notice = LiveNotice();
    return notice && message.hwnd && (message.hwnd == notice || IsChild(notice, message.hwnd));
}

void CMainWnd::RunMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) != 0)
    {
        if (!IsAcceptedMessage(message.message, message.wParam, message.lParam, MessageOrigin::Posted,
                               nullptr))
            continue;
        // Anything else the program is asked to do while the first notice slides in (a
        // later start's hand-over, a /quit, the shell) finds the tray set up, as before.
        if (m_trayPending && !KeepsTrayWaiting(message))
            SetUpTray();
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

LRESULT CMainWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND reporter = KvFramework::TakeOwnReport(message, wParam, lParam);
    if (!IsAcceptedMessage(message, wParam, lParam, CurrentMessageOrigin(reporter), reporter))
        return DefWindowProcW(m_hwnd, message, wParam, lParam);

    if (message == KvFramework::AlertClosedMessage())
    {
        Execute(m_lifecycle->AlertClosed(AlertOfCloseNotification(lParam)));
        // Closed before it had arrived: the tray follows once the pop-up is gone.
        if (m_trayPending)
            PostMessageW(m_hwnd, kSetUpTrayMessage, 0, 0);
        return DefWindowProcW(m_hwnd, message, wParam, lParam);
    }

    if (message == KvFramework::AlertArrivedMessage() || message == kSetUpTrayMessage)
    {
        SetUpTray();
        return 0;
    }

    if (message == TaskbarCreatedMessage() && message != 0)
    {
        OnTaskbarCreated();
        return 0;
    }

    switch (message)
    {
    case WM_TIMER:
        if (wParam == TIMER_SESSION_LOOK)
            LookAtSessions();
        else
            Execute(m_lifecycle->Timer(wParam));
        return 0;
    case WM_WTSSESSION_CHANGE:
        // Anyone may post it: it only makes the notifier look at the sessions itself.
        LookAtSessions();
        return 0;
    case WM_DESTROY:
        m_trayPending = false; // an ending program sets up no tray any more
        m_trayIcon.KillIcon();
        if (m_windowObserver)
            m_windowObserver(nullptr);
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        OnClose(L"WM_CLOSE: the program ends");
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE; // the notice never holds up a log-off or shutdown
    case WM_ENDSESSION:
        OnEndSession(wParam != FALSE);
        return 0;
    case WM_COMMAND:
        // The exit command ends the program as WM_CLOSE does.
        if (LOWORD(wParam) != IDM_EXIT)
            break;
        OnClose(L"exit command: the program ends");
        return 0;
    case WM_REMIND_LATER:
        Execute(m_lifecycle->Postponement(reinterpret_cast<AlertId>(wParam), static_cast<uint64_t>(lParam)));
        return 0;
    case WM_TRAY_CALLBACK:
        // A double click, or Enter or Space on the icon for a keyboard user.
        if (lParam != WM_LBUTTONDBLCLK && lParam != NIN_KEYSELECT)
            break;
        OnTrayActivated();
        return 0;
    case WM_INSTALL_COMPLETE:
        Execute(m_lifecycle->Completion(CompletionTimeoutMinutes(lParam)));
        if (m_relay)
            Relay(m_relay->Completed(RelayStateNow()));
        return 0;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND)
            Execute(m_lifecycle->Resume());
        return TRUE;
    case WM_TIMECHANGE:
        Execute(m_lifecycle->ClockChanged());
        return 0;
    case WM_SETTINGCHANGE:
        // The time zone or the user's time format changed: the notice's time is shown anew.
        if (lParam && lstrcmpiW(reinterpret_cast<const wchar_t*>(lParam), L"intl") == 0)
            Execute(m_lifecycle->ClockChanged());
        break;
    }
    return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

void CMainWnd::OnTaskbarCreated()
{
    // A burst (the broadcast repeated, or another program's posts) makes one re-add:
    // those still queued are taken out. One that comes while the icon is being put back
    // (the tray calls may let sent messages in) means the area was rebuilt again
    // meanwhile: the icon is put back once more afterwards, not inside this one.
    if (m_restoringTray)
    {
        m_restoreAgain = true;
        return;
    }
    m_restoringTray = true;
    MSG queued;
    while (PeekMessageW(&queued, m_hwnd, TaskbarCreatedMessage(), TaskbarCreatedMessage(), PM_REMOVE))
    {
    }
    do
    {
        m_restoreAgain = false;
        RestoreTray();
    } while (m_restoreAgain);
    m_restoringTray = false;
}

void CMainWnd::RestoreTray()
{
    CFuncTraceContext trace(L"CMainWnd::WndProc");
    trace.Trace(KvBase::Info, L"%s", L"TaskbarCreated");
    // The rebuilt notification area lost our icon and its place out of the overflow.
    m_trayIcon.RestoreIcon();
    if (m_trayIcon.IsAdded())
    {
        _TrayHelper trayHelper;
        trayHelper.SetTrayItemVisible();
    }
}

// A /quit start, or anyone else who may close our window, ends the program.
void CMainWnd::OnClose(const wchar_t* reason)
{
    {
        CFuncTraceContext trace(L"CMainWnd::WndProc");
        trace.Trace(KvBase::Info, L"%s", reason);
    }
    if (m_relay)
    {
        // Ending anyway: a session that cannot be told is traced, not a reason to end otherwise.
        m_quitting = true;
        Relay(m_relay->Quitting());
    }
    DestroyWindow(m_hwnd);
}

void CMainWnd::OnTrayActivated()
{
    Execute(m_lifecycle->DoubleClick());
    // The user asked for the notice: the one on screen, or the one just shown, comes
    // to the front with the keyboard focus (the shell lets the clicked program do so).
    if (HWND notice = LiveNotice())
        SetForegroundWindow(notice);
}

void CMainWnd::OnEndSession(bool ending)
{
    CFuncTraceContext trace(L"CMainWnd::WndProc");
    trace.Trace(KvBase::Info, L"WM_ENDSESSION %d", ending ? 1 : 0);
    if (!ending)
        return; // another program refused: the session and the countdown go on
    Execute(m_lifecycle->SessionEnded());
}

HWND CMainWnd::LiveNotice() const
{
    HWND notice = m_lastAlertWindow;
    if (notice && IsWindow(notice) && GetWindowThreadProcessId(notice, nullptr) == GetCurrentThreadId())
        return notice;
    return nullptr;
}

AlertId CMainWnd::AlertOfCloseNotification(LPARAM alertObject) const
{
    if (!m_lastAlert || alertObject != reinterpret_cast<LPARAM>(m_lastAlert))
        return nullptr;
    return m_lastAlertWindow;
}

void CMainWnd::Execute(const LifecycleActions& actions)
{
    for (const LifecycleAction& action : actions)
        Execute(action);
}

void CMainWnd::Execute(const LifecycleAction& action)
{
    using Kind = LifecycleAction::Kind;
    switch (action.kind)
    {
    case Kind::ArmTimer:
        SetTimer(m_hwnd, action.timer, action.periodMs, nullptr);
        break;
    case Kind::KillTimer:
        KillTimer(m_hwnd, action.timer);
        break;
    case Kind::ShowNotice:
        ShowNotice(action);
        break;
    case Kind::CloseNotice:
        CloseNotice(action.alert);
        break;
    case Kind::SetTip:
        if (m_trayPending)
            m_pendingTip = action;
        else
            m_trayIcon.SetTip(m_values.operation, action.completed);
        break;
    // Until the tray is set up there is no icon: it is added with its still image.
    case Kind::SetImage:
        if (!m_trayPending)
            m_trayIcon.SetImage(action.image);
        break;
    case Kind::Animate:
        if (!m_trayPending)
            m_trayIcon.Animate();
        break;
    case Kind::Trace: {
        CFuncTraceContext trace(L"CMainWnd::WndProc");
        trace.Trace(action.warning ? KvBase::Warning : KvBase::Info, L"%s", action.text.c_str());
        break;
    }
    case Kind::Restart:
        // Once Windows ends the session nothing of ours may restart it; it goes anyway.
        Execute(m_lifecycle->RestartDone(RestartOs(0)));
        break;
    case Kind::Quit:
        PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
        break;
    case Kind::End:
        m_trayIcon.KillIcon();
        DestroyWindow(m_hwnd);
        break;
    }
}

void CMainWnd::ShowNotice(const LifecycleAction& action)
{
    auto* alert = new CKvsDesktopAlertWnd(m_values.operation, action.completed, action.localDeadline,
                                          m_values.interactive, action.localNow);
    alert->SetReminderOffer(action.offer);
    alert->Show(m_hwnd);
    HWND popup = alert->GetHwnd();
    if (!popup)
    {
        // Its creator owns an alert whose window could not be made.
        delete alert;
        Execute(m_lifecycle->AlertFailed());
        return;
    }
    m_lastAlert = alert;
    m_lastAlertWindow = popup;
    Execute(m_lifecycle->AlertShown(popup));
}

void CMainWnd::CloseNotice(AlertId alert)
{
    // Only a pop-up of this thread: a handle the lifecycle kept is ours or gone.
    if (alert && IsWindow(alert) && GetWindowThreadProcessId(alert, nullptr) == GetCurrentThreadId())
        SendMessageW(alert, WM_CLOSE, 0, 0);
}

void CMainWnd::ReachSessions(std::wstring locale)
{
    m_relay.emplace();
    m_relayLocale = std::move(locale);
}

uint32_t CMainWnd::ExitCode() const
{
    if (m_unreached)
        return KV_EXIT_NO_ONE_CAN_SEE;
    const uint32_t own = m_lifecycle ? m_lifecycle->ExitCode() : 0;
    return own != 0 ? own : m_sessionStartError;
}

RelayState CMainWnd::RelayStateNow() const
{
    RelayState state;
    state.operation = m_lifecycle->Operation();
    state.completed = m_lifecycle->Completed();
    if (m_lifecycle->Deadline().IsValid())
        state.msToDeadline =
            std::max<int64_t>(MillisecondsBetween(m_clock.Now(), m_lifecycle->Deadline()), 0);
    state.interactive = m_values.interactive;
    state.locale = m_relayLocale;
    return state;
}

void CMainWnd::LookAtSessions()
{
    if (!m_relay || m_unreached || m_lifecycle->Ending())
        return;
    Relay(m_relay->SessionsSeen(ReadUserSessions(), RelayStateNow()));
}

void CMainWnd::Relay(const RelayPlan& plan)
{
    bool anyStarted = false;
    for (const SessionStart& start : plan.starts)
    {
        if (StartCommands(start))
            anyStarted = true;
        else
            m_relay->StartFailed(start.session);
    }
    if (anyStarted && plan.holdRestartMinutes > 0)
        Execute(m_lifecycle->HoldRestart(plan.holdRestartMinutes));
    if (!plan.starts.empty() && !m_relay->ReachedAnyone() && !m_quitting)
        EndUnreached();
}

bool CMainWnd::StartCommands(const SessionStart& start)
{
    const std::wstring image = L"\"" + OwnImagePath() + L"\" ";
    for (size_t i = 0; i < start.commands.size(); ++i)
    {
        KvBase::CKernelHandle process;
        if (StartInSession(start.session, image + start.commands[i], process) != ERROR_SUCCESS)
            return false;
        if (i == 0 && start.firstRunsOn)
        {
            // The next start hands over to the notifier this one became.
            if (i + 1 < start.commands.size())
                WaitForInputIdle(process.Get(), kSessionStartSettleMs);
            continue;
        }
        NoteHandOverEnd(start.session, process.Get());
    }
    return true;
}

// A hand-over in a session that failed is this notifier's failure too: it is traced, and
// the first one becomes the exit code unless something worse ends the notifier.
void CMainWnd::NoteHandOverEnd(DWORD session, HANDLE process)
{
    DWORD code = ERROR_TIMEOUT;
    if (WaitForSingleObject(process, kHandOverEndMs) == WAIT_OBJECT_0 && !GetExitCodeProcess(process, &code))
        code = GetLastError();
    if (code == ERROR_SUCCESS)
        return;
    CFuncTraceContext trace(L"CMainWnd::WndProc");
    trace.Trace(KvBase::Warning, L"the start in session %u ended with %u", session, code);
    if (m_sessionStartError == 0)
        m_sessionStartError = code;
}

// Users are logged on, but none of their sessions can be reached: nothing of ours can
// be seen, so the notifier never restarts the computer and says why by its exit code.
void CMainWnd::EndUnreached()
{
    {
        CFuncTraceContext trace(L"CMainWnd::WndProc");
        trace.Trace(
            KvBase::Warning, L"%s",
            L"no user's session can be reached from this hidden station: no restart, the program ends");
    }
    m_unreached = true;
    KillTimer(m_hwnd, TIMER_SESSION_LOOK);
    Execute(m_lifecycle->SessionEnded());
}
