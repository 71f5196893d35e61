// The life of a notification, decided without touching the system: what the notifier
// shows, which timers run and when the computer restarts. Every event takes the
// current instant from an injected clock and returns the actions the main window
// carries out; the main window decides nothing itself.
//
// The promise kept here: the computer restarts only from an armed restart countdown,
// only once the clock has reached the deadline a notice showed, and never without a
// notice for that deadline on screen at some moment of its last 5 minutes (the final
// warning brings it back). Notices wait while the user presents, except those that
// name a restart 5 minutes away or less.
#pragma once
#include <windows.h>

#include "DateTime.h"
#include "NotifierValues.h"
#include "ReminderOffer.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr UINT_PTR TIMER_TRAY_ANIMATION = 0xFFA1;
constexpr UINT_PTR TIMER_REMINDER = 0xFFAA;
constexpr UINT_PTR TIMER_RESTART = 0xFFAB;
constexpr UINT_PTR TIMER_FINAL_WARNING = 0xFFAC;
constexpr UINT_PTR TIMER_NOTICE_WAIT = 0xFFAD;
constexpr UINT TRAY_ANIMATION_PERIOD_MS = 500;

// The longest timeout accepted, 30 days; larger ones are cut to it.
constexpr int32_t kMaxTimeoutMinutes = 43200;
// The longest period one platform timer can wait (USER_TIMER_MAXIMUM); longer waits
// are armed in steps.
constexpr uint32_t kMaxTimerPeriodMs = 0x7FFFFFFF;
// A reminder comes at least this long before the restart; after sleep or a clock
// change that passed the deadline, the restart comes no sooner than this.
constexpr int32_t kRestartMarginMinutes = 5;
// A restart tick this late means the machine slept or the clock jumped: the user
// gets the notice again instead of an immediate restart.
constexpr int64_t kLateTickMs = 60000;
// While the user presents, a notice waits and the platform is asked again this often.
constexpr uint32_t kNoticeWaitPeriodMs = 30000;

// Deadlines and due times are instants: UTC, moved only by time going by. Neither a
// change to or from daylight saving time nor a change of the time zone moves them;
// they are turned into local time only to be shown.
class IClock
{
  public:
    virtual ~IClock() = default;
    // The current instant as UTC, whole seconds.
    virtual CDateTime Now() const = 0;
    // The local date and time an instant is shown as, by the zone and clock as they are now.
    virtual CDateTime ToLocal(const CDateTime& instant) const = 0;
};

// Whether the user can take a notice now; asked before each notice is shown.
class IUserNotificationState
{
  public:
    virtual ~IUserNotificationState() = default;
    // True while a full-screen program, a presentation or another busy state runs.
    virtual bool UserBusy() const = 0;
};

// A user who can always take a notice: for callers without a platform to ask.
const IUserNotificationState& NeverBusy();

// An alert is known by its window handle; null is no alert.
using AlertId = HWND;

struct LifecycleAction
{
    enum class Kind
    {
        ArmTimer,    // timer, periodMs
        KillTimer,   // timer
        ShowNotice,  // a new alert with completed and deadline; report back with AlertShown/AlertFailed
        CloseNotice, // alert
        SetTip,      // completed
        SetImage,    // image
        Animate,
        Trace,   // text, warning
        Restart, // restart the computer; report back with RestartDone
        Quit,    // end the message loop
        End,     // remove the icon and end the program at once (the session is ending)
    };
    Kind kind;
    UINT_PTR timer = 0;
    uint32_t periodMs = 0;
    AlertId alert = nullptr;
    bool completed = false;
    // ShowNotice: the restart instant, and what the notice's text shows: the local time
    // of that instant and the local time it is shown at (not compared by ==: the local
    // view has tests of its own).
    CDateTime deadline = CDateTime::Invalid();
    CDateTime localDeadline = CDateTime::Invalid();
    CDateTime localNow = CDateTime::Invalid();
    int image = 0;
    std::wstring text;
    bool warning = false;
    // ShowNotice: the postponements the notice offers, decided with the lifecycle's
    // clock (not compared by ==: the offer's own tests look at it).
    ReminderOffer offer;

    explicit LifecycleAction(Kind what) : kind(what) {}
    bool operator==(const LifecycleAction& other) const;
};
using LifecycleActions = std::vector<LifecycleAction>;

// The actions, made.
namespace Act
{
LifecycleAction Arm(UINT_PTR timer, uint32_t periodMs);
LifecycleAction Kill(UINT_PTR timer);
LifecycleAction Show(bool completed, const CDateTime& deadline);
LifecycleAction Close(AlertId alert);
LifecycleAction Tip(bool completed);
LifecycleAction Image(int image);
LifecycleAction Animate();
LifecycleAction Trace(std::wstring text, bool warning = false);
LifecycleAction Restart();
LifecycleAction Quit();
LifecycleAction End();
} // namespace Act

class CNotifierLifecycle
{
  public:
    CNotifierLifecycle(const IClock& clock, const NotifierValues& values,
                       const IUserNotificationState& userState = NeverBusy());

    // Events. Each returns what to do, in order.
    LifecycleActions Start();
    // The operation has completed; a positive timeout replaces the current one, 0 or
    // a negative one keeps it.
    LifecycleActions Completion(int32_t requestedMinutes);
    LifecycleActions Postponement(AlertId from, uint64_t minutes);
    LifecycleActions AlertClosed(AlertId alert);
    LifecycleActions Timer(UINT_PTR timer);
    LifecycleActions DoubleClick();
    LifecycleActions Resume();
    LifecycleActions ClockChanged();
    // Windows ends the session, and this process with it.
    LifecycleActions SessionEnded();
    // Notices in users' sessions (the notifier runs where no one sees it) name a restart
    // `minutes` from now: the own restart comes no earlier. It never comes sooner.
    LifecycleActions HoldRestart(int32_t minutes);

    // What became of the last ShowNotice.
    LifecycleActions AlertShown(AlertId alert);
    LifecycleActions AlertFailed();
    // What became of the last Restart: 0, or the error Windows refused it with.
    LifecycleActions RestartDone(uint32_t error);

    // State, for the main window's traces and for tests.
    bool Completed() const { return m_completed; }
    OperationCode Operation() const { return m_operation; }
    int32_t TimeoutMinutes() const { return m_timeout; }
    const CDateTime& Deadline() const { return m_deadline; }
    bool CountdownArmed() const { return m_countdownArmed; }
    bool ReminderArmed() const { return m_reminderArmed; }
    bool FinalWarningArmed() const { return m_warningArmed; }
    bool NoticeWaiting() const { return m_noticeWaiting; }
    bool AnimationArmed() const { return m_animationArmed; }
    AlertId CurrentAlert() const { return m_alert; }
    bool AlertOpen() const { return m_alertOpen; }
    bool Ending() const { return m_phase == Phase::Ending; }
    // The process exit code: 0, or the error a refused restart left.
    uint32_t ExitCode() const { return m_exitCode; }

  private:
    enum class Phase
    {
        NotStarted,
        Running,
        Ending
    };
    // How a notice shows its restart time: the local time of the deadline, and whether
    // that falls on the local day the notice is shown (else it names the date as well).
    struct LocalView
    {
        CDateTime deadline = CDateTime::Invalid();
        bool sameDay = false;
    };
    LocalView LocalViewAt(const CDateTime& localNow) const;
    bool ShowsOldLocalTime(const LocalView& shown) const;

    bool OperationRuns() const;
    bool HasCurrentAlert() const { return m_alert != nullptr || m_alertPending || m_noticeWaiting; }
    bool InFinalMinutes(const CDateTime& now) const;
    bool NoticeOfDeadlineOnScreen() const;
    void NoteNoticeSeen(const CDateTime& now);
    int64_t MsToDeadline(const CDateTime& now) const;
    uint32_t ReminderPeriodMs(const CDateTime& now, uint64_t minutes) const;
    void SetDeadline(const CDateTime& now, int32_t minutes);

    void OfferNotice(const CDateTime& now, LifecycleActions& actions);
    void ShowNotice(LifecycleActions& actions);
    void EndWait(const wchar_t* why, LifecycleActions& actions);
    void OnNoticeWaitTick(LifecycleActions& actions);
    void PlanFinalWarning(const CDateTime& now, LifecycleActions& actions);
    void ArmFinalWarning(const CDateTime& now, LifecycleActions& actions);
    void KillFinalWarning(LifecycleActions& actions);
    void OnFinalWarningTick(LifecycleActions& actions);
    void GiveFinalWarning(const CDateTime& now, LifecycleActions& actions);
    void CloseNotice(LifecycleActions& actions);
    void ArmRestart(const CDateTime& now, LifecycleActions& actions);
    void ArmReminder(uint32_t periodMs, LifecycleActions& actions);
    void ArmReminderTimer(uint32_t periodMs, LifecycleActions& actions);
    void KillReminder(LifecycleActions& actions);
    void RearmReminderForItsDueTime(const CDateTime& now, LifecycleActions& actions);
    void OnReminderTick(LifecycleActions& actions);
    void OnRestartTick(LifecycleActions& actions);
    void NoticeAgain(const CDateTime& now, const wchar_t* why, LifecycleActions& actions);
    void StopEverything(LifecycleActions& actions);
    // Whether the notice on screen was shown anew.
    bool ShowInNewLocalTime(LifecycleActions& actions);
    void Recompute(const wchar_t* why, LifecycleActions& actions);

    const IClock& m_clock;
    const IUserNotificationState& m_userState;
    Phase m_phase = Phase::NotStarted;
    OperationCode m_operation;
    bool m_completed;
    int32_t m_timeout;
    bool m_timeoutCut;
    CDateTime m_deadline = CDateTime::Invalid();
    // Whether a notice on screen (or shown and closed by the user) told this deadline.
    bool m_deadlineShown = false;
    // Whether a notice of this deadline was on screen at some moment of its last 5 minutes.
    bool m_seenInFinalMinutes = false;

    // The final warning: planned for one deadline, given once for it.
    bool m_warningArmed = false;
    CDateTime m_warningFor = CDateTime::Invalid();
    bool m_warningGiven = false;
    // A notice waits while the user presents.
    bool m_noticeWaiting = false;
    // A completion that came before Start (while the set-up still ran).
    bool m_completionBeforeStart = false;

    bool m_restartRequested = false;
    uint32_t m_exitCode = 0;

    bool m_countdownArmed = false;
    bool m_reminderArmed = false;
    bool m_animationArmed = false;
    // The postponement the reminder repeats, in minutes as granted.
    uint32_t m_reminderMinutes = 0;
    // The period the platform timer repeats now: the postponement, or what was left of
    // it after sleep or a clock change.
    uint32_t m_reminderTimerMs = 0;
    // The instant the next reminder is due.
    CDateTime m_reminderDue = CDateTime::Invalid();

    // The current alert. While the operation runs, an alert the user closed stays
    // current (open false), so that nothing opens another one before completion.
    AlertId m_alert = nullptr;
    bool m_alertOpen = false;
    bool m_alertPending = false;
    // The restart time the notice being made, and the current one, name (none for a
    // notice of a running operation).
    CDateTime m_pendingDeadline = CDateTime::Invalid();
    CDateTime m_alertDeadline = CDateTime::Invalid();
    // How the notice being made, and the current one, show their restart time.
    LocalView m_pendingView;
    LocalView m_alertView;
};

// Whole milliseconds from one instant to another.
int64_t MillisecondsBetween(const CDateTime& from, const CDateTime& to);
// Minutes of a timeout as the notifier keeps it: 0 for none or a negative value,
// at most kMaxTimeoutMinutes.
int32_t AcceptedTimeoutMinutes(int64_t minutes);
