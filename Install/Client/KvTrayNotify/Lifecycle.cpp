#include "Lifecycle.h"

#include <algorithm>
#include <cmath>

namespace
{

using Kind = LifecycleAction::Kind;

constexpr int64_t kMsPerMinute = 60000;
constexpr double kMsPerDay = 86400000.0;
// The shortest re-arm: a tick that comes a fraction of a second early (the clock
// counts whole seconds) comes back once the second has turned.
constexpr uint32_t kShortestRearmMs = 1000;
constexpr uint32_t kMaxReminderMinutes = kMaxTimerPeriodMs / kMsPerMinute;
constexpr int64_t kFinalMinutesMs = int64_t{kRestartMarginMinutes} * kMsPerMinute;

// A timeout longer than the notifier keeps is cut, and the trace says so.
LifecycleAction TimeoutCutTrace()
{
    return Act::Trace(L"timeout cut to " + std::to_wstring(kMaxTimeoutMinutes) + L" minutes", true);
}

// The period of one platform timer for a wait of `restMs`: never shorter than the
// shortest re-arm, never longer than the platform allows (longer waits go in steps).
uint32_t StepPeriodMs(int64_t restMs)
{
    return static_cast<uint32_t>(
        std::clamp<int64_t>(restMs, kShortestRearmMs, static_cast<int64_t>(kMaxTimerPeriodMs)));
}

bool SameDeadline(const CDateTime& a, const CDateTime& b)
{
    if (!a.IsValid() || !b.IsValid())
        return a.IsValid() == b.IsValid();
    return MillisecondsBetween(a, b) == 0;
}

class CNeverBusy : public IUserNotificationState
{
  public:
    bool UserBusy() const override { return false; }
};

} // namespace

const IUserNotificationState& NeverBusy()
{
    static const CNeverBusy state;
    return state;
}

namespace Act
{
LifecycleAction Arm(UINT_PTR timer, uint32_t periodMs)
{
    LifecycleAction action(Kind::ArmTimer);
    action.timer = timer;
    action.periodMs = periodMs;
    return action;
}

LifecycleAction Kill(UINT_PTR timer)
{
    LifecycleAction action(Kind::KillTimer);
    action.timer = timer;
    return action;
}

LifecycleAction Show(bool completed, const CDateTime& deadline)
{
    LifecycleAction action(Kind::ShowNotice);
    action.completed = completed;
    action.deadline = deadline;
    return action;
}

LifecycleAction Close(AlertId alert)
{
    LifecycleAction action(Kind::CloseNotice);
    action.alert = alert;
    return action;
}

LifecycleAction Tip(bool completed)
{
    LifecycleAction action(Kind::SetTip);
    action.completed = completed;
    return action;
}

LifecycleAction Image(int image)
{
    LifecycleAction action(Kind::SetImage);
    action.image = image;
    return action;
}

LifecycleAction Animate()
{
    return LifecycleAction(Kind::Animate);
}

LifecycleAction Trace(std::wstring text, bool warning)
{
    LifecycleAction action(Kind::Trace);
    action.text = std::move(text);
    action.warning = warning;
    return action;
}

LifecycleAction Restart()
{
    return LifecycleAction(Kind::Restart);
}

LifecycleAction Quit()
{
    return LifecycleAction(Kind::Quit);
}

LifecycleAction End()
{
    return LifecycleAction(Kind::End);
}
} // namespace Act

bool LifecycleAction::operator==(const LifecycleAction& other) const
{
    return kind == other.kind && timer == other.timer && periodMs == other.periodMs && alert == other.alert &&
           completed == other.completed && SameDeadline(deadline, other.deadline) && image == other.image &&
           text == other.text && warning == other.warning;
}

int64_t MillisecondsBetween(const CDateTime& from, const CDateTime& to)
{
    const double days = OleDateToLinearDays(to.Days()) - OleDateToLinearDays(from.Days());
    return static_cast<int64_t>(std::llround(days * kMsPerDay));
}

int32_t AcceptedTimeoutMinutes(int64_t minutes)
{
    if (minutes <= 0)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(minutes, kMaxTimeoutMinutes));
}

CNotifierLifecycle::CNotifierLifecycle(const IClock& clock, const NotifierValues& values,
                                       const IUserNotificationState& userState)
    : m_clock(clock), m_userState(userState), m_operation(values.operation), m_completed(values.completed),
      m_timeout(AcceptedTimeoutMinutes(values.timeoutMinutes)),
      m_timeoutCut(values.timeoutMinutes > m_timeout)
{
}

bool CNotifierLifecycle::OperationRuns() const
{
    return m_operation != upgrade && !m_completed;
}

int64_t CNotifierLifecycle::MsToDeadline(const CDateTime& now) const
{
    return MillisecondsBetween(now, m_deadline);
}

// The postponement cut: a reminder never comes later than 5 minutes before the
// restart; with 5 minutes or fewer left there is none. Without a deadline, or with a
// deadline already passed that no countdown keeps, the request stands.
uint32_t CNotifierLifecycle::ReminderPeriodMs(const CDateTime& now, uint64_t minutes) const
{
    uint64_t granted = minutes;
    if (m_deadline.IsValid())
    {
        const int32_t remaining = WholeMinutesBetween(now, m_deadline);
        if (remaining >= 0 || m_countdownArmed)
        {
            const int64_t latest = int64_t{remaining} - kRestartMarginMinutes;
            if (latest <= 0)
                return 0;
            granted = std::min<uint64_t>(granted, static_cast<uint64_t>(latest));
        }
    }
    granted = std::min<uint64_t>(granted, kMaxReminderMinutes);
    return static_cast<uint32_t>(granted * kMsPerMinute);
}

void CNotifierLifecycle::SetDeadline(const CDateTime& now, int32_t minutes)
{
    m_deadline = minutes != 0 ? now.PlusMinutes(minutes) : CDateTime::Invalid();
    m_deadlineShown = false;
    m_seenInFinalMinutes = false;
}

// The last 5 minutes before the restart.
bool CNotifierLifecycle::InFinalMinutes(const CDateTime& now) const
{
    return m_completed && m_deadline.IsValid() && MsToDeadline(now) <= kFinalMinutesMs;
}

bool CNotifierLifecycle::NoticeOfDeadlineOnScreen() const
{
    return m_alertOpen && m_alertDeadline.IsValid() && SameDeadline(m_alertDeadline, m_deadline);
}

// Called whenever the notice on screen may change: one that names the deadline and is
// there in the last 5 minutes before it has been seen in time.
void CNotifierLifecycle::NoteNoticeSeen(const CDateTime& now)
{
    if (NoticeOfDeadlineOnScreen() && InFinalMinutes(now))
        m_seenInFinalMinutes = true;
}

// A notice of ours, now or once the user can take it: while a full-screen program,
// a presentation or a busy state runs it waits, and the platform is asked again every
// 30 seconds. A notice that names a restart 5 minutes away or less never waits.
void CNotifierLifecycle::OfferNotice(const CDateTime& now, LifecycleActions& actions)
{
    if (InFinalMinutes(now) || !m_userState.UserBusy())
    {
        if (m_noticeWaiting)
            EndWait(L"the waiting notice is shown", actions);
        ShowNotice(actions);
        return;
    }
    if (m_noticeWaiting)
        return; // the waiting notice will show things as they are then
    m_noticeWaiting = true;
    actions.push_back(Act::Arm(TIMER_NOTICE_WAIT, kNoticeWaitPeriodMs));
    actions.push_back(Act::Trace(L"the user is presenting or busy: the notice waits"));
}

void CNotifierLifecycle::EndWait(const wchar_t* why, LifecycleActions& actions)
{
    if (!m_noticeWaiting)
        return;
    m_noticeWaiting = false;
    actions.push_back(Act::Kill(TIMER_NOTICE_WAIT));
    actions.push_back(Act::Trace(why));
}

void CNotifierLifecycle::OnNoticeWaitTick(LifecycleActions& actions)
{
    if (m_userState.UserBusy())
        return; // asked again at the next tick
    EndWait(L"the user can take notices again: the waiting notice is shown", actions);
    ShowNotice(actions);
}

CNotifierLifecycle::LocalView CNotifierLifecycle::LocalViewAt(const CDateTime& localNow) const
{
    const CDateTime deadline = m_clock.ToLocal(m_deadline);
    return LocalView{deadline, OnSameDay(deadline, localNow)};
}

void CNotifierLifecycle::ShowNotice(LifecycleActions& actions)
{
    const CDateTime now = m_clock.Now();
    const CDateTime localNow = m_clock.ToLocal(now);
    m_alertPending = true;
    m_pendingDeadline = m_completed ? m_deadline : CDateTime::Invalid();
    m_pendingView = LocalViewAt(localNow);
    LifecycleAction show = Act::Show(m_completed, m_deadline);
    show.localDeadline = m_pendingView.deadline;
    show.localNow = localNow;
    show.offer = ReminderOfferAt(now, m_deadline);
    actions.push_back(std::move(show));
}

bool CNotifierLifecycle::ShowsOldLocalTime(const LocalView& shown) const
{
    const LocalView now = LocalViewAt(m_clock.ToLocal(m_clock.Now()));
    return !SameDeadline(now.deadline, shown.deadline) || now.sameDay != shown.sameDay;
}

// The notice on screen keeps its restart instant; once the zone or the clock changed,
// it is shown again with that instant's new local time. It was on screen already, so
// it is replaced even while the user presents.
bool CNotifierLifecycle::ShowInNewLocalTime(LifecycleActions& actions)
{
    if (!NoticeOfDeadlineOnScreen() || !ShowsOldLocalTime(m_alertView))
        return false;
    actions.push_back(Act::Trace(L"the restart time is shown again in the new local time"));
    CloseNotice(actions);
    ShowNotice(actions);
    return true;
}

void CNotifierLifecycle::CloseNotice(LifecycleActions& actions)
{
    NoteNoticeSeen(m_clock.Now());
    if (m_alert && m_alertOpen)
    {
        actions.push_back(Act::Close(m_alert));
    }
    m_alert = nullptr;
    m_alertOpen = false;
    m_alertDeadline = CDateTime::Invalid();
    m_alertView = LocalView{};
    // A notice still being made is closed as soon as it reports back.
    m_alertPending = false;
}

// Whenever the countdown is armed: a deadline more than 5 minutes away gets a final
// warning 5 minutes before it; one 5 minutes away or less gets it now.
void CNotifierLifecycle::PlanFinalWarning(const CDateTime& now, LifecycleActions& actions)
{
    if (!SameDeadline(m_warningFor, m_deadline))
    {
        m_warningFor = m_deadline;
        m_warningGiven = false;
    }
    if (m_warningGiven)
    {
        KillFinalWarning(actions);
        return;
    }
    if (MsToDeadline(now) > kFinalMinutesMs)
    {
        ArmFinalWarning(now, actions);
        return;
    }
    KillFinalWarning(actions);
    GiveFinalWarning(now, actions);
}

void CNotifierLifecycle::ArmFinalWarning(const CDateTime& now, LifecycleActions& actions)
{
    const int64_t rest = MsToDeadline(now) - kFinalMinutesMs;
    actions.push_back(Act::Arm(TIMER_FINAL_WARNING, StepPeriodMs(rest)));
    m_warningArmed = true;
}

void CNotifierLifecycle::KillFinalWarning(LifecycleActions& actions)
{
    if (!m_warningArmed)
        return;
    actions.push_back(Act::Kill(TIMER_FINAL_WARNING));
    m_warningArmed = false;
}

void CNotifierLifecycle::OnFinalWarningTick(LifecycleActions& actions)
{
    const CDateTime now = m_clock.Now();
    if (MsToDeadline(now) > kFinalMinutesMs)
    {
        ArmFinalWarning(now, actions); // early: a step of a long wait, or someone else's tick
        return;
    }
    KillFinalWarning(actions);
    GiveFinalWarning(now, actions);
}

// The finished-operation notice with its restart time is on screen 5 minutes before
// the restart: the one there stays, one being made will be, and unless the user has
// already had it on screen in these minutes it is shown now, whatever the user does.
// Once per deadline: a user may close it again.
void CNotifierLifecycle::GiveFinalWarning(const CDateTime& now, LifecycleActions& actions)
{
    m_warningGiven = true;
    if (!m_completed)
        return;
    NoteNoticeSeen(now);
    const bool beingMade = m_alertPending && SameDeadline(m_pendingDeadline, m_deadline);
    if (NoticeOfDeadlineOnScreen() || beingMade || m_seenInFinalMinutes)
        return;
    actions.push_back(Act::Trace(L"final warning: the notice is shown again before the restart"));
    EndWait(L"the waiting notice is shown for the final warning", actions);
    CloseNotice(actions);
    ShowNotice(actions);
}

void CNotifierLifecycle::ArmRestart(const CDateTime& now, LifecycleActions& actions)
{
    const int64_t rest = MsToDeadline(now);
    actions.push_back(Act::Arm(TIMER_RESTART, StepPeriodMs(rest)));
    m_countdownArmed = true;
}

// The reminder repeats the postponement granted, `periodMs`, from now.
void CNotifierLifecycle::ArmReminder(uint32_t periodMs, LifecycleActions& actions)
{
    m_reminderMinutes = periodMs / kMsPerMinute;
    ArmReminderTimer(periodMs, actions);
}

// The platform timer for the next reminder, `periodMs` from now; later ones follow the
// postponement again (OnReminderTick).
void CNotifierLifecycle::ArmReminderTimer(uint32_t periodMs, LifecycleActions& actions)
{
    actions.push_back(Act::Arm(TIMER_REMINDER, periodMs));
    m_reminderArmed = true;
    m_reminderTimerMs = periodMs;
    m_reminderDue =
        CDateTime(LinearDaysToOleDate(OleDateToLinearDays(m_clock.Now().Days()) + periodMs / kMsPerDay));
}

void CNotifierLifecycle::KillReminder(LifecycleActions& actions)
{
    if (!m_reminderArmed)
        return;
    actions.push_back(Act::Kill(TIMER_REMINDER));
    m_reminderArmed = false;
    m_reminderDue = CDateTime::Invalid();
}

// After sleep or a clock change the next reminder still comes when it was due: the
// timer is armed for what is left (cut as ever to 5 minutes before the restart), and a
// reminder whose time has passed comes at once. Re-arming for a whole period instead
// would let anyone who sends these messages often enough hold the reminder off for good.
void CNotifierLifecycle::RearmReminderForItsDueTime(const CDateTime& now, LifecycleActions& actions)
{
    if (!m_reminderArmed)
        return;
    const int64_t rest = MillisecondsBetween(now, m_reminderDue);
    if (rest <= 0)
    {
        m_reminderTimerMs = 0; // the platform timer's schedule no longer fits: armed afresh
        OnReminderTick(actions);
        return;
    }
    const uint32_t latest = ReminderPeriodMs(now, kMaxReminderMinutes);
    if (latest == 0)
    {
        KillReminder(actions);
        return;
    }
    const int64_t period = std::clamp<int64_t>(rest, kShortestRearmMs, latest);
    ArmReminderTimer(static_cast<uint32_t>(period), actions);
}

LifecycleActions CNotifierLifecycle::Start()
{
    LifecycleActions actions;
    if (m_phase != Phase::NotStarted)
        return actions;
    m_phase = Phase::Running;
    const CDateTime now = m_clock.Now();
    // A completion that came during the set-up counts as if it came right after it.
    if (m_completionBeforeStart)
        m_completed = true;
    // Installation and removal count down only once the installer reports completion,
    // even when started as completed. Until then no notice names a restart time: a
    // time nothing keeps would be a promise broken in front of the user.
    const bool countsDown = m_completionBeforeStart || (m_operation != install && m_operation != uninstall);
    SetDeadline(now, countsDown ? m_timeout : 0);
    if (m_timeoutCut)
        actions.push_back(TimeoutCutTrace());
    actions.push_back(Act::Tip(m_completed));
    if (m_deadline.IsValid())
        ArmRestart(now, actions);
    OfferNotice(now, actions);
    if (m_deadline.IsValid())
        PlanFinalWarning(now, actions);
    if (!m_completed)
    {
        actions.push_back(Act::Arm(TIMER_TRAY_ANIMATION, TRAY_ANIMATION_PERIOD_MS));
        m_animationArmed = true;
    }
    return actions;
}

LifecycleActions CNotifierLifecycle::Completion(int32_t requestedMinutes)
{
    LifecycleActions actions;
    if (m_phase == Phase::Ending)
        return actions;
    actions.push_back(Act::Trace(L"WM_INSTALL_COMPLETE"));
    if (requestedMinutes > 0)
    {
        m_timeout = AcceptedTimeoutMinutes(requestedMinutes);
        if (m_timeout != requestedMinutes)
            actions.push_back(TimeoutCutTrace());
    }
    if (m_phase == Phase::NotStarted)
    {
        m_completionBeforeStart = true;
        return actions;
    }
    const CDateTime now = m_clock.Now();
    m_completed = true;
    if (m_animationArmed)
    {
        actions.push_back(Act::Kill(TIMER_TRAY_ANIMATION));
        m_animationArmed = false;
    }
    actions.push_back(Act::Image(0));
    SetDeadline(now, m_timeout);
    CloseNotice(actions);
    OfferNotice(now, actions);
    // Every completion starts the countdown again from its full length.
    if (m_timeout != 0)
    {
        ArmRestart(now, actions);
        PlanFinalWarning(now, actions);
    }
    // A pending postponement is dropped.
    KillReminder(actions);
    actions.push_back(Act::Tip(true));
    return actions;
}

LifecycleActions CNotifierLifecycle::Postponement(AlertId from, uint64_t minutes)
{
    LifecycleActions actions;
    if (m_phase != Phase::Running || !from || from != m_alert || !m_alertOpen)
        return actions;
    KillReminder(actions);
    const CDateTime now = m_clock.Now();
    const uint32_t period = ReminderPeriodMs(now, minutes);
    // What an administrator reading the log after a restart needs: what the user chose,
    // and when the notice comes back.
    std::wstring what = L"postponed by " + std::to_wstring(minutes) + L" minutes; ";
    if (period != 0)
        what +=
            L"reminder at " +
            m_clock.ToLocal(now.PlusMinutes(static_cast<int32_t>(period / kMsPerMinute))).Format(L"%H:%M:%S");
    else
        what += L"no reminder before the restart";
    actions.push_back(Act::Trace(std::move(what)));
    if (period != 0)
        ArmReminder(period, actions);
    // The alert closes itself right after; its close notification ends it as current.
    return actions;
}

LifecycleActions CNotifierLifecycle::AlertClosed(AlertId alert)
{
    LifecycleActions actions;
    if (!alert || alert != m_alert || !m_alertOpen)
        return actions;
    NoteNoticeSeen(m_clock.Now());
    m_alertOpen = false;
    // While the operation runs the closed alert stays current, so that neither a
    // reminder nor a double click opens another one before completion.
    if (OperationRuns())
        return actions;
    actions.push_back(Act::Trace(L"AFX_WM_ON_CLOSEPOPUPWINDOW"));
    m_alert = nullptr;
    return actions;
}

LifecycleActions CNotifierLifecycle::Timer(UINT_PTR timer)
{
    LifecycleActions actions;
    if (m_phase != Phase::Running)
        return actions;
    if (timer == TIMER_REMINDER && m_reminderArmed)
        OnReminderTick(actions);
    else if (timer == TIMER_TRAY_ANIMATION && m_animationArmed)
        actions.push_back(Act::Animate());
    else if (timer == TIMER_RESTART && m_countdownArmed)
        OnRestartTick(actions);
    else if (timer == TIMER_FINAL_WARNING && m_warningArmed)
        OnFinalWarningTick(actions);
    else if (timer == TIMER_NOTICE_WAIT && m_noticeWaiting)
        OnNoticeWaitTick(actions);
    return actions;
}

void CNotifierLifecycle::OnReminderTick(LifecycleActions& actions)
{
    const CDateTime now = m_clock.Now();
    if (!HasCurrentAlert())
        OfferNotice(now, actions);
    const uint32_t period = ReminderPeriodMs(now, m_reminderMinutes);
    if (period == 0)
        KillReminder(actions);
    else if (period != m_reminderTimerMs)
        ArmReminder(period, actions);
    else
        m_reminderDue = now.PlusMinutes(static_cast<int32_t>(m_reminderMinutes)); // it keeps running
}

void CNotifierLifecycle::OnRestartTick(LifecycleActions& actions)
{
    const CDateTime now = m_clock.Now();
    const int64_t rest = MsToDeadline(now);
    if (rest > 0)
    {
        // Early (a step of a long wait, or a tick someone else made): wait for the rest.
        actions.push_back(Act::Trace(L"restart tick, " + std::to_wstring((rest + 999) / 1000) + L" s left"));
        ArmRestart(now, actions);
        PlanFinalWarning(now, actions);
        return;
    }
    if (-rest > kLateTickMs)
    {
        NoticeAgain(now, L"restart due while the computer slept or the clock jumped; notice shown again",
                    actions);
        return;
    }
    if (!m_deadlineShown)
    {
        NoticeAgain(now, L"restart due without a notice of its time; notice shown again", actions);
        return;
    }
    NoteNoticeSeen(now);
    if (!m_seenInFinalMinutes)
    {
        NoticeAgain(now,
                    L"restart due without its notice on screen in the last 5 minutes; notice shown again",
                    actions);
        return;
    }
    actions.push_back(Act::Trace(L"restart tick, deadline reached"));
    // The notice goes before the computer does.
    StopEverything(actions);
    // What became of the request comes back through RestartDone.
    actions.push_back(Act::Restart());
    m_restartRequested = true;
}

LifecycleActions CNotifierLifecycle::RestartDone(uint32_t error)
{
    LifecycleActions actions;
    if (m_phase != Phase::Running || !m_restartRequested)
        return actions;
    m_restartRequested = false;
    if (error == ERROR_SUCCESS)
    {
        m_exitCode = 0;
        actions.push_back(Act::Quit());
        m_phase = Phase::Ending;
        return actions;
    }
    // Windows refused: the user must not go on believing the computer restarts. The
    // notice asks them to restart it themselves, names no time, and the program stays
    // (icon and all) until the session ends or the installer quits it, and then tells
    // the refusal by its exit code.
    m_exitCode = error;
    actions.push_back(Act::Trace(L"restart refused with error " + std::to_wstring(error) +
                                     L"; notice shown again without a restart time",
                                 true));
    const CDateTime now = m_clock.Now();
    SetDeadline(now, 0);
    CloseNotice(actions);
    OfferNotice(now, actions);
    return actions;
}

// Nobody meets an immediate restart they were not told of: a new notice, and the
// restart no sooner than the margin from now.
void CNotifierLifecycle::NoticeAgain(const CDateTime& now, const wchar_t* why, LifecycleActions& actions)
{
    actions.push_back(Act::Trace(why, true));
    SetDeadline(now, kRestartMarginMinutes);
    CloseNotice(actions);
    OfferNotice(now, actions);
    ArmRestart(now, actions);
    PlanFinalWarning(now, actions);
    KillReminder(actions);
}

LifecycleActions CNotifierLifecycle::DoubleClick()
{
    LifecycleActions actions;
    if (m_phase != Phase::Running)
        return actions;
    // The user asks for the notice: a waiting one comes now.
    if (m_noticeWaiting)
    {
        EndWait(L"tray icon activated; the waiting notice is shown", actions);
        ShowNotice(actions);
        return actions;
    }
    actions.push_back(Act::Trace(HasCurrentAlert() ? L"tray icon activated; the notice is already shown"
                                                   : L"tray icon activated; notice shown"));
    if (!HasCurrentAlert())
        ShowNotice(actions);
    return actions;
}

// The notice closes and every timer stops: before the restart, or at the end of the session.
void CNotifierLifecycle::StopEverything(LifecycleActions& actions)
{
    CloseNotice(actions);
    if (m_countdownArmed)
        actions.push_back(Act::Kill(TIMER_RESTART));
    m_countdownArmed = false;
    KillReminder(actions);
    KillFinalWarning(actions);
    EndWait(L"the waiting notice is no longer shown", actions);
    if (m_animationArmed)
        actions.push_back(Act::Kill(TIMER_TRAY_ANIMATION));
    m_animationArmed = false;
}

// No restart of ours may follow the end of the session, and nothing of ours may stay
// behind: the notice closes, every timer stops, the icon goes.
LifecycleActions CNotifierLifecycle::SessionEnded()
{
    LifecycleActions actions;
    if (m_phase == Phase::Ending)
        return actions;
    actions.push_back(Act::Trace(L"the session ends: no restart of ours"));
    StopEverything(actions);
    m_restartRequested = false;
    actions.push_back(Act::End());
    m_phase = Phase::Ending;
    return actions;
}

LifecycleActions CNotifierLifecycle::HoldRestart(int32_t minutes)
{
    LifecycleActions actions;
    if (m_phase != Phase::Running || !m_deadline.IsValid() || minutes <= 0)
        return actions;
    const CDateTime now = m_clock.Now();
    if (MsToDeadline(now) >= int64_t{minutes} * kMsPerMinute)
        return actions;
    actions.push_back(
        Act::Trace(L"restart held " + std::to_wstring(minutes) + L" min for the notices in users' sessions"));
    SetDeadline(now, minutes);
    ArmRestart(now, actions);
    PlanFinalWarning(now, actions);
    return actions;
}

LifecycleActions CNotifierLifecycle::Resume()
{
    LifecycleActions actions;
    Recompute(L"resumed", actions);
    return actions;
}

LifecycleActions CNotifierLifecycle::ClockChanged()
{
    LifecycleActions actions;
    Recompute(L"clock changed", actions);
    return actions;
}

// The countdown and the reminder keep their instants: after sleep they wait for what is
// left, and what is shown follows the zone and the clock as they are now.
void CNotifierLifecycle::Recompute(const wchar_t* why, LifecycleActions& actions)
{
    if (m_phase != Phase::Running)
        return;
    const CDateTime now = m_clock.Now();
    if (m_countdownArmed)
    {
        actions.push_back(Act::Trace(why));
        if (MsToDeadline(now) <= 0)
        {
            NoticeAgain(now, L"restart deadline passed; notice shown again", actions);
            return;
        }
        // The final warning is planned afresh: a notice on screen now, in the last 5
        // minutes, counts as seen again.
        m_seenInFinalMinutes = false;
        m_warningGiven = false;
        NoteNoticeSeen(now);
        ArmRestart(now, actions);
        PlanFinalWarning(now, actions);
    }
    RearmReminderForItsDueTime(now, actions);
    ShowInNewLocalTime(actions);
}

LifecycleActions CNotifierLifecycle::AlertShown(AlertId alert)
{
    LifecycleActions actions;
    if (!m_alertPending || !alert)
    {
        // Made for a notice that was replaced while it was being made.
        if (alert)
            actions.push_back(Act::Close(alert));
        return actions;
    }
    m_alertPending = false;
    // Made before the zone or the clock changed: it goes, and one in the local time of
    // now comes instead.
    if (m_pendingDeadline.IsValid() && SameDeadline(m_pendingDeadline, m_deadline) &&
        ShowsOldLocalTime(m_pendingView))
    {
        actions.push_back(Act::Close(alert));
        ShowNotice(actions);
        return actions;
    }
    m_alert = alert;
    m_alertOpen = true;
    m_alertDeadline = m_pendingDeadline;
    m_alertView = m_pendingView;
    if (NoticeOfDeadlineOnScreen())
        m_deadlineShown = true;
    NoteNoticeSeen(m_clock.Now());
    return actions;
}

LifecycleActions CNotifierLifecycle::AlertFailed()
{
    LifecycleActions actions;
    m_alertPending = false;
    actions.push_back(
        Act::Trace(L"notice could not be shown; tried again at the next reminder or double click", true));
    return actions;
}
