// The running instance's hidden main window: owner of the tray icon and the alerts.
// It turns messages into events of the notification lifecycle and carries out what
// the lifecycle asks for; the decisions are the lifecycle's.
#pragma once
#include <windows.h>

#include "Lifecycle.h"
#include "SessionReach.h"
#include "NotifierValues.h"
#include "TrayIcon.h"
#include "UserNotificationState.h"
#include "WindowBase.h"
#include "resource.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class CKvsDesktopAlertWnd;

// The clock of the running program: UTC instants, shown in local time.
const IClock& SystemClock();

// The message the shell broadcasts when it has (re)built the notification area.
UINT TaskbarCreatedMessage();

class CMainWnd : public KvFramework::CWindowBase<CMainWnd>
{
  public:
    explicit CMainWnd(const IClock& clock = SystemClock());
    ~CMainWnd();
    CMainWnd(const CMainWnd&) = delete;
    CMainWnd& operator=(const CMainWnd&) = delete;

    // Sets up the window, COM and the first alert, then runs the message loop, which
    // sets up the tray icon once that alert has slid in (or at once when there is none,
    // or before anything else is handled); returns when the program ends. Throws
    // KvBase::CKvError when the window, COM or the tray images cannot be set up.
    void Create(OperationCode operation, bool completed, int32_t timeoutMinutes, bool interactive);

    // Told of the main window once it is made (it takes commands from then on), and
    // with null once it is gone. Set before Create.
    void ObserveWindow(std::function<void(HWND)> observer) { m_windowObserver = std::move(observer); }

    // Before Create, for a notifier that runs where no one can see it but may start
    // programs in users' sessions: its notices reach each user's session through a
    // notifier started there (with `locale`, empty for the product's).
    void ReachSessions(std::wstring locale);

    // After Create: the process exit code, 0, the error of a refused restart, or
    // KV_EXIT_NO_ONE_CAN_SEE when no user's session could be reached.
    uint32_t ExitCode() const;

  private:
    friend class KvFramework::CWindowBase<CMainWnd>;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void RegisterWindowClass(HINSTANCE instance);
    void CreateHiddenWindow(HINSTANCE instance);
    void StartCom();
    void SetUpTray();
    bool KeepsTrayWaiting(const MSG& message) const;
    void RunMessageLoop();

    void OnTaskbarCreated();
    void RestoreTray();
    void OnClose(const wchar_t* reason);
    void OnTrayActivated();
    void OnEndSession(bool ending);
    HWND LiveNotice() const;

    RelayState RelayStateNow() const;
    void LookAtSessions();
    void Relay(const RelayPlan& plan);
    bool StartCommands(const SessionStart& start);
    void NoteHandOverEnd(DWORD session, HANDLE process);
    void EndUnreached();

    AlertId AlertOfCloseNotification(LPARAM alertObject) const;
    void Execute(const LifecycleActions& actions);
    void Execute(const LifecycleAction& action);
    void ShowNotice(const LifecycleAction& action);
    void CloseNotice(AlertId alert);

    const IClock& m_clock;
    std::function<void(HWND)> m_windowObserver;
    CShellUserNotificationState m_userState;
    CTrayIcon m_trayIcon;
    NotifierValues m_values{};
    // Made in Create; a completion that arrives while Create still sets up is kept
    // by it until the start.
    std::optional<CNotifierLifecycle> m_lifecycle;
    // The last alert made, to recognise its close notification (the framework names
    // the alert object there). Not owned: an alert deletes itself with its window;
    // the pointer is compared, never followed.
    const CKvsDesktopAlertWnd* m_lastAlert = nullptr;
    HWND m_lastAlertWindow = nullptr;
    // From the start until the tray is set up; the tip asked for meanwhile waits with it.
    bool m_trayPending = false;
    std::optional<LifecycleAction> m_pendingTip;
    // While the icon is put back after the shell rebuilt the notification area.
    bool m_restoringTray = false;
    bool m_restoreAgain = false;
    // Only where no one sees this process: the sessions its notices reach.
    std::optional<CSessionRelay> m_relay;
    std::wstring m_relayLocale;
    bool m_unreached = false;
    bool m_quitting = false;
    // The first failure a start into a session ended with, 0 for none.
    uint32_t m_sessionStartError = 0;
};
