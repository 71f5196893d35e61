// The lifecycle against a model of the platform: thousands of random event sequences
// (fixed seeds, so every failure can be replayed) with a fake clock, fake periodic
// timers, alerts that close themselves, sleep, clock changes, presentations and forged
// messages.
// After every step the promises are checked; at the end only time passes, and the
// countdown the last notice showed must end in exactly one restart by its time.
#include "FakeClock.h"
#include "Lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

using KvTest::CFakeClock;
using Kind = LifecycleAction::Kind;

namespace
{
constexpr int kSequences = 3000;
constexpr int kStepsPerSequence = 150;
constexpr int64_t kMarginMs = int64_t{kRestartMarginMinutes} * 60000;

// A platform timer: periodic, from the real (monotonic) time it was armed.
struct FakeTimer
{
    int64_t due;
    int64_t period;
};

// The model of everything around the lifecycle. Real time runs on, and the lifecycle's
// clock with it; clock and zone changes move only the local time instants are shown in.
class CModel
{
  public:
    CModel(uint32_t seed, const NotifierValues& values)
        : m_random(seed), m_lifecycle(m_clock, values, m_userState)
    {
    }

    // Runs one sequence; the first broken promise, or nothing.
    std::optional<std::string> Run(int steps)
    {
        Deliver(m_lifecycle.Start(), "start");
        for (int step = 0; step < steps && !m_failure && !m_ended; ++step)
        {
            m_step = step;
            RandomEvent();
            CheckState();
        }
        if (!m_failure && !m_ended)
            OnlyTimePasses();
        return m_failure;
    }

    int64_t Steps() const { return m_stepsRun; }

  private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool Chance(int percent) { return Pick(100) < percent; }

    void Fail(const std::string& what)
    {
        if (m_failure)
            return;
        std::ostringstream text;
        text << "step " << m_step << " (" << m_event << "): " << what;
        m_failure = text.str();
    }

    int64_t LocalMs() const { return m_clock.Ms(); }
    int64_t LocalSecondMs() const { return CFakeClock::MsOf(m_clock.Now()); }

    void AdvanceReal(int64_t ms)
    {
        m_real += ms;
        m_clock.Advance(ms);
    }

    // --- the platform carrying out actions ---------------------------------------

    void Deliver(const LifecycleActions& actions, const std::string& event)
    {
        m_event = event;
        for (const LifecycleAction& action : actions)
            Carry(action, event);
    }

    void Carry(const LifecycleAction& action, const std::string& event)
    {
        switch (action.kind)
        {
        case Kind::ArmTimer:
            if (action.periodMs == 0 || action.periodMs > kMaxTimerPeriodMs)
                Fail("timer armed with period " + std::to_string(action.periodMs));
            if (action.timer == TIMER_NOTICE_WAIT && action.periodMs != kNoticeWaitPeriodMs)
                Fail("a waiting notice asks again after " + std::to_string(action.periodMs) + " ms");
            if (action.timer == TIMER_NOTICE_WAIT && m_lifecycle.CountdownArmed() &&
                CFakeClock::MsOf(m_lifecycle.Deadline()) - LocalSecondMs() <= kMarginMs)
                Fail("a notice waits though its restart is 5 minutes away or less");
            m_timers[action.timer] = FakeTimer{m_real + action.periodMs, action.periodMs};
            if (action.timer == TIMER_REMINDER)
                CheckReminderDue(action.periodMs);
            if (action.timer == TIMER_REMINDER && m_lifecycle.CountdownArmed() &&
                LocalSecondMs() + action.periodMs > CFakeClock::MsOf(m_lifecycle.Deadline()) - kMarginMs)
                Fail("reminder armed to come later than 5 minutes before the restart");
            break;
        case Kind::KillTimer:
            m_timers.erase(action.timer);
            if (action.timer == TIMER_REMINDER)
                m_reminderDueLocal.reset();
            break;
        case Kind::ShowNotice:
            ShowNotice(action);
            break;
        case Kind::CloseNotice:
            if (m_open && *m_open == action.alert)
            {
                m_replacedDeadline = m_openDeadline;
                CloseOpenAlert();
            }
            else if (m_lateAlert && *m_lateAlert == action.alert)
            {
                m_replacedDeadline = m_lateDeadline;
                Deliver(m_lifecycle.AlertClosed(action.alert), event); // replaced while it was made
            }
            else if (action.alert == nullptr)
                Fail("close of no alert");
            break;
        case Kind::Restart:
            CheckRestart(event);
            ++m_restarts;
            // Now and then Windows refuses (no shutdown privilege).
            m_refusal = m_platformHealthy || !Chance(10) ? ERROR_SUCCESS : ERROR_PRIVILEGE_NOT_HELD;
            Deliver(m_lifecycle.RestartDone(m_refusal), "restart result");
            if (m_refusal && m_ended)
                Fail("a refused restart ended the program");
            if (m_refusal && m_lifecycle.ExitCode() != m_refusal)
                Fail("a refused restart left no exit code");
            break;
        case Kind::Quit:
            m_ended = true;
            break;
        case Kind::End:
            if (!m_timers.empty())
                Fail("the program ends with a timer still running");
            if (m_open)
                Fail("the program ends with the notice still on screen");
            m_ended = true;
            break;
        default:
            break;
        }
    }

    // A reminder comes when it was due: a postponement or a reminder sets the next due
    // time (local), and nothing else (sleep, clock changes, forged messages) may arm the
    // timer to end after it; cutting it shorter for the restart is fine.
    void CheckReminderDue(int64_t periodMs)
    {
        const int64_t ends = LocalSecondMs() + periodMs;
        const bool reminderCame = m_reminderDueLocal && LocalSecondMs() >= *m_reminderDueLocal - 1000;
        if (m_event == "postponement" || !m_reminderDueLocal || reminderCame)
            m_reminderDueLocal = ends;
        else if (ends > *m_reminderDueLocal + 1000)
            Fail("the reminder re-armed to come " + std::to_string((ends - *m_reminderDueLocal) / 1000) +
                 " s after it was due (local " + std::to_string(LocalSecondMs()) + ", due " +
                 std::to_string(*m_reminderDueLocal) + ", period " + std::to_string(periodMs) + ")");
    }

    void ShowNotice(const LifecycleAction& action)
    {
        if (m_open)
            Fail("a second notice while one is on screen");
        if (!m_platformHealthy && Chance(5))
        {
            Deliver(m_lifecycle.AlertFailed(), m_event);
            return;
        }
        const AlertId alert = reinterpret_cast<AlertId>(++m_alertCount * 16);
        // Only a finished operation's notice has the restart sentence.
        const CDateTime deadline = action.completed ? action.deadline : CDateTime::Invalid();
        // While the user presents only a notice they asked for, or one of a restart 5
        // minutes away or less, may come.
        const bool finalMinutes =
            deadline.IsValid() && CFakeClock::MsOf(deadline) - LocalSecondMs() <= kMarginMs;
        // A notice on screen (or being made) shown anew in another local time is no new
        // interruption.
        const bool replacesOneOnScreen = deadline.IsValid() && m_replacedDeadline &&
                                         m_replacedDeadline->IsValid() &&
                                         CFakeClock::MsOf(*m_replacedDeadline) == CFakeClock::MsOf(deadline);
        if (m_userState.busy && m_event != "double click" && !finalMinutes && !replacesOneOnScreen)
            Fail("a notice came while the user presents");
        if (action.localDeadline.IsValid() != action.deadline.IsValid() ||
            (action.deadline.IsValid() &&
             CFakeClock::MsOf(action.localDeadline) != CFakeClock::MsOf(m_clock.ToLocal(action.deadline))))
            Fail("a notice shows its restart time in another local time than the zone's");
        // Now and then the pop-up reports back late: events come while it is being made
        // (a notice asked for meanwhile is made and reported first).
        if (!m_pending && !m_platformHealthy && Chance(15))
        {
            m_pending = PendingNotice{alert, deadline, action.localDeadline};
            return;
        }
        m_open = alert;
        Shown(deadline, action.localDeadline);
        Deliver(m_lifecycle.AlertShown(alert), m_event);
    }

    // The last moment a notice naming a restart time was on screen.
    void NoteSeen()
    {
        if (m_open && m_openDeadline.IsValid())
            m_lastSeen = SeenNotice{m_openDeadline, LocalSecondMs()};
    }

    // What the user has seen: the time of the last notice on screen, if it named one.
    void Shown(const CDateTime& deadline, const CDateTime& localDeadline)
    {
        m_openDeadline = deadline;
        m_openLocalDeadline = localDeadline;
        m_lastNotice = deadline;
        if (deadline.IsValid())
            m_shownDeadline = deadline;
    }

    // The late report of a notice being made. The lifecycle takes it as its notice, or,
    // when it was replaced meanwhile, closes it at once: the user then sees the newer one.
    void ReportPendingNotice()
    {
        const PendingNotice pending = *m_pending;
        m_pending.reset();
        const LifecycleActions actions = m_lifecycle.AlertShown(pending.alert);
        const bool replaced = std::any_of(actions.begin(), actions.end(), [&](const LifecycleAction& action) {
            return action.kind == Kind::CloseNotice && action.alert == pending.alert;
        });
        if (!replaced)
        {
            if (m_open)
                Fail("a second notice while one is on screen");
            m_open = pending.alert;
            Shown(pending.deadline, pending.localDeadline);
        }
        m_lateAlert = pending.alert;
        m_lateDeadline = pending.deadline;
        Deliver(actions, "notice reports back late");
        m_lateAlert.reset();
    }

    // Only time passes from here, and the platform does what it is asked. The countdown
    // of the last notice on screen ends in exactly one restart, by its time plus the
    // late-tick allowance; a later notice may name a new time, a few times at most. A last
    // notice without a time is never followed by a restart.
    void OnlyTimePasses()
    {
        m_platformHealthy = true;
        m_event = "only time passes";
        if (m_pending)
            ReportPendingNotice();
        if (!m_lastNotice)
            return;
        const int restartsBefore = m_restarts;
        constexpr int kMovesAllowed = 3;
        int moves = 0;
        CDateTime target = *m_lastNotice;
        const int64_t quietEnd = LocalMs() + 2 * 86400000LL;
        for (int tick = 0; tick < 100000 && !m_failure && !m_ended; ++tick)
        {
            if (CFakeClock::MsOf(*m_lastNotice) != CFakeClock::MsOf(target) ||
                m_lastNotice->IsValid() != target.IsValid())
            {
                target = *m_lastNotice;
                if (++moves > kMovesAllowed)
                    Fail("the restart time keeps moving while only time passes");
            }
            const int64_t end = target.IsValid() ? CFakeClock::MsOf(target) + kLateTickMs + 1000 : quietEnd;
            // Timers already due fire first: the time that passed before was the
            // platform's, not the lifecycle's.
            const bool overdue = std::any_of(m_timers.begin(), m_timers.end(),
                                             [&](const auto& timer) { return timer.second.due <= m_real; });
            if (LocalMs() > end && !overdue)
                break;
            FireNextTimer();
            CheckState();
        }
        if (m_failure)
            return;
        const int restarts = m_restarts - restartsBefore;
        if (target.IsValid() && restarts != 1)
            Fail("the countdown a notice showed ended in " + std::to_string(restarts) +
                 " restarts by its time plus the allowance");
        if (!target.IsValid() && restarts != 0)
            Fail("a restart though the last notice named no time");
    }

    // An alert tells its owner while it closes, as the real one does.
    void CloseOpenAlert()
    {
        NoteSeen();
        const AlertId alert = *m_open;
        m_open.reset();
        Deliver(m_lifecycle.AlertClosed(alert), m_event);
    }

    void CheckRestart(const std::string& event)
    {
        if (event != "restart tick")
            Fail("restart from " + event);
        if (m_timers.find(TIMER_RESTART) != m_timers.end())
            Fail("restart with its timer still running");
        if (m_open)
            Fail("restart with the notice still on screen");
        if (!m_restartTimerWasArmed)
            Fail("restart without an armed countdown");
        if (!m_shownDeadline || !m_shownDeadline->IsValid())
            Fail("restart without a notice of its time");
        else
        {
            const int64_t shown = CFakeClock::MsOf(*m_shownDeadline);
            if (shown != CFakeClock::MsOf(m_lifecycle.Deadline()))
                Fail("restart at a deadline no notice showed");
            if (LocalSecondMs() < shown)
                Fail("restart before the deadline shown");
            if (LocalMs() - shown > kLateTickMs + 1000)
                Fail("restart long after the deadline (the user slept through it)");
            // No ambush: the notice of this time was on screen in its last 5 minutes.
            NoteSeen();
            if (!m_lastSeen || CFakeClock::MsOf(m_lastSeen->deadline) != shown ||
                m_lastSeen->localMs < shown - kMarginMs - 1000)
                Fail("restart without its notice on screen in the 5 minutes before it");
        }
    }

    // --- events -----------------------------------------------------------------

    void FireNextTimer()
    {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (next == m_timers.end() || it->second.due < next->second.due)
                next = it;
        if (next == m_timers.end())
        {
            AdvanceReal(60000 * (1 + Pick(30)));
            return;
        }
        m_replacedDeadline.reset();
        const UINT_PTR id = next->first;
        if (next->second.due > m_real)
            AdvanceReal(next->second.due - m_real);
        next->second.due = m_real + next->second.period;
        Tick(id, id == TIMER_RESTART ? "restart tick" : "timer tick");
    }

    void Tick(UINT_PTR id, const std::string& event)
    {
        m_restartTimerWasArmed = m_timers.find(TIMER_RESTART) != m_timers.end();
        const bool armed = m_timers.find(id) != m_timers.end();
        const LifecycleActions actions = m_lifecycle.Timer(id);
        if (!armed && !actions.empty())
            Fail("a timer that is not armed matched");
        DeliverTick(id, actions, event);
    }

    // A reminder tick, the platform's or a posted one, is a reminder that came: the next
    // is due a period later, whether the timer is armed again or keeps running.
    void DeliverTick(UINT_PTR id, const LifecycleActions& actions, const std::string& event)
    {
        const bool reminder = id == TIMER_REMINDER && m_timers.count(TIMER_REMINDER);
        if (reminder)
            m_reminderDueLocal.reset();
        Deliver(actions, event);
        // Asked again while the user no longer presents, a waiting notice comes.
        if (id == TIMER_NOTICE_WAIT && m_timers.count(TIMER_NOTICE_WAIT) && !m_userState.busy &&
            m_lifecycle.NoticeWaiting())
            Fail("a notice still waits after the user stopped presenting");
        if (reminder && !m_reminderDueLocal && m_timers.count(TIMER_REMINDER))
            m_reminderDueLocal = LocalSecondMs() + m_timers.at(TIMER_REMINDER).period;
    }

    void RandomEvent()
    {
        ++m_stepsRun;
        m_replacedDeadline.reset();
        if (m_pending && Chance(40))
            ReportPendingNotice();
        const int kind = Pick(100);
        if (kind < 25)
            FireNextTimer();
        else if (kind < 48)
        {
            AdvanceReal(1000 * Pick(1200));
            m_event = "time passes";
        }
        else if (kind < 54)
        {
            static const int32_t timeouts[] = {0, 0, 1, 5, 15, 16, 60, 240, -5, 35792, 71583, INT32_MIN};
            Deliver(m_lifecycle.Completion(timeouts[Pick(static_cast<int>(std::size(timeouts)))]),
                    "completion");
            if (m_timers.count(TIMER_REMINDER))
                Fail("a postponement survived completion");
        }
        else if (kind < 64)
        {
            if (!m_open)
                return;
            // The user picks a postponement: the alert sends it, then closes.
            static const uint64_t choices[] = {10, 60, 240};
            const AlertId alert = *m_open;
            Deliver(m_lifecycle.Postponement(alert, choices[Pick(3)]), "postponement");
            if (m_open && *m_open == alert)
                CloseOpenAlert();
        }
        else if (kind < 70)
        {
            if (m_open)
                CloseOpenAlert();
            m_event = "user closes the notice";
        }
        else if (kind < 76)
        {
            m_event = "double click";
            Deliver(m_lifecycle.DoubleClick(), m_event);
        }
        else if (kind < 86)
            ForgedMessage();
        else if (kind < 93)
            Sleep();
        else if (kind < 96)
            ChangeClock();
        else if (kind < 99)
            ToggleUserBusy();
        else
            Deliver(m_lifecycle.SessionEnded(), "session ends");
    }

    void ForgedMessage()
    {
        static const UINT_PTR ids[] = {0, 1, TIMER_TRAY_ANIMATION, TIMER_REMINDER, TIMER_RESTART};
        const AlertId stranger = reinterpret_cast<AlertId>(0x7770 + Pick(3));
        switch (Pick(4))
        {
        case 0: {
            // Another program posts a timer message for one of our ids, or another (the
            // message filter drops those that name a procedure before they get here).
            const UINT_PTR id = ids[Pick(5)];
            m_restartTimerWasArmed = m_timers.count(TIMER_RESTART) != 0;
            const LifecycleActions actions = m_lifecycle.Timer(id);
            if (!m_timers.count(id) && !actions.empty())
                Fail("a forged timer message did something");
            DeliverTick(id, actions, id == TIMER_RESTART ? "restart tick" : "forged timer");
            break;
        }
        case 1:
            Deliver(m_lifecycle.AlertClosed(stranger), "forged close");
            break;
        case 2: {
            const LifecycleActions actions = m_lifecycle.Postponement(stranger, 10);
            if (!actions.empty())
                Fail("a forged postponement did something");
            Deliver(actions, "forged postponement");
            break;
        }
        default:
            Deliver(m_lifecycle.Resume(), "forged resume");
            break;
        }
    }

    // The machine sleeps; on waking, overdue timers and the resume message come in
    // either order.
    void Sleep()
    {
        static const int64_t spans[] = {30000, 5 * 60000, 3600000, 86400000, 10 * 86400000LL};
        AdvanceReal(spans[Pick(5)] + Pick(60000));
        const bool resumeFirst = Chance(50);
        if (resumeFirst)
            Deliver(m_lifecycle.Resume(), "resume");
        for (int i = 0; i < 3; ++i)
        {
            for (auto& [id, timer] : m_timers)
            {
                if (timer.due <= m_real)
                {
                    timer.due = m_real + timer.period;
                    Tick(id, id == TIMER_RESTART ? "restart tick" : "timer tick");
                    break;
                }
            }
            if (m_ended)
                return;
        }
        if (!resumeFirst)
            Deliver(m_lifecycle.Resume(), "resume");
    }

    // A presentation starts or ends; the lifecycle learns of it only by asking.
    void ToggleUserBusy()
    {
        m_userState.busy = !m_userState.busy;
        m_event = m_userState.busy ? "presentation starts" : "presentation ends";
    }

    // The user picks another zone or sets the clock, or daylight saving time begins or
    // ends: the instant stays, its local time moves.
    void ChangeClock()
    {
        static const int32_t zones[] = {-720, -60, 0, 1, 60, 120, 780, 1440};
        m_clock.SetZone(zones[Pick(static_cast<int>(std::size(zones)))]);
        Deliver(m_lifecycle.ClockChanged(), "clock change");
    }

    // --- promises that hold between events ---------------------------------------

    void CheckState()
    {
        if (m_ended)
            return;
        const bool countdown = m_lifecycle.CountdownArmed();
        if (countdown != (m_timers.count(TIMER_RESTART) != 0))
            Fail("the countdown and its timer disagree");
        if (m_lifecycle.ReminderArmed() != (m_timers.count(TIMER_REMINDER) != 0))
            Fail("the reminder and its timer disagree");
        if (m_lifecycle.AlertOpen() != m_open.has_value())
            Fail("the lifecycle's notice and the screen disagree");
        // A notice on screen that names a time is backed by a countdown for that time.
        if (m_open && m_openDeadline.IsValid())
        {
            if (!m_timers.count(TIMER_RESTART))
                Fail("a notice names a restart time that no countdown keeps");
            else if (CFakeClock::MsOf(m_openDeadline) != CFakeClock::MsOf(m_lifecycle.Deadline()))
                Fail("a notice names a restart time the countdown does not keep");
            // ... in the local time of the zone and clock as they are now.
            if (CFakeClock::MsOf(m_openLocalDeadline) != CFakeClock::MsOf(m_clock.ToLocal(m_openDeadline)))
                Fail("a notice on screen shows its restart in a local time no longer in force");
        }
        if (countdown && m_timers.count(TIMER_REMINDER))
        {
            // Real and local time agree since the last arming unless the clock moved; the
            // lifecycle re-cuts at each clock change, so compare against the period's end.
            const FakeTimer& reminder = m_timers.at(TIMER_REMINDER);
            const int64_t dueLocal = LocalMs() + (reminder.due - m_real);
            if (reminder.due > m_real &&
                dueLocal > CFakeClock::MsOf(m_lifecycle.Deadline()) - kMarginMs + 1000)
                Fail("a reminder due later than 5 minutes before the restart");
        }
    }

    struct PendingNotice
    {
        AlertId alert;
        CDateTime deadline;
        CDateTime localDeadline;
    };
    struct SeenNotice
    {
        CDateTime deadline;
        int64_t localMs;
    };

    std::mt19937 m_random;
    CFakeClock m_clock;
    KvTest::CFakeUserState m_userState;
    std::optional<SeenNotice> m_lastSeen;
    CNotifierLifecycle m_lifecycle;
    int64_t m_real = 0;
    std::map<UINT_PTR, FakeTimer> m_timers;
    std::optional<AlertId> m_open;
    std::optional<PendingNotice> m_pending;
    std::optional<AlertId> m_lateAlert;
    std::optional<CDateTime> m_lastNotice;
    int m_restarts = 0;
    bool m_platformHealthy = false;
    std::optional<CDateTime> m_shownDeadline;
    CDateTime m_openDeadline = CDateTime::Invalid();
    CDateTime m_openLocalDeadline = CDateTime::Invalid();
    // The deadline of a notice the current event closed, and of the one reported late.
    std::optional<CDateTime> m_replacedDeadline;
    CDateTime m_lateDeadline = CDateTime::Invalid();
    std::optional<int64_t> m_reminderDueLocal;
    bool m_restartTimerWasArmed = false;
    uint32_t m_refusal = ERROR_SUCCESS;
    uintptr_t m_alertCount = 0;
    bool m_ended = false;
    int m_step = -1;
    int64_t m_stepsRun = 0;
    std::string m_event = "start";
    std::optional<std::string> m_failure;
};

NotifierValues RandomValues(std::mt19937& random)
{
    static const NotifierValues starts[] = {
        {install, false, 0, false},   {install, true, 15, false},     {uninstall, false, 0, false},
        {repair, true, 15, false},    {repair, true, 0, false},       {upgrade, true, 60, false},
        {manage, true, 1, false},     {applypatch, true, 240, false}, {removepatches, true, 71583, false},
        {repair, true, 35792, false}, {install, false, 20, false},    {uninstall, true, 16, false},
    };
    return starts[std::uniform_int_distribution<size_t>(0, std::size(starts) - 1)(random)];
}

TEST(LifecycleModel, RandomSequencesKeepEveryPromise)
{
    int64_t steps = 0;
    int failures = 0;
    for (uint32_t seed = 1; seed <= kSequences; ++seed)
    {
        std::mt19937 random(seed);
        const NotifierValues values = RandomValues(random);
        CModel model(seed * 7919u, values);
        if (std::optional<std::string> failure = model.Run(kStepsPerSequence))
        {
            ADD_FAILURE() << "seed " << seed << ", operation " << values.operation << ", timeout "
                          << values.timeoutMinutes << ": " << *failure;
            if (++failures == 5)
                break;
        }
        steps += model.Steps();
    }
    std::printf("model: %d sequences, %lld steps\n", kSequences, static_cast<long long>(steps));
    EXPECT_GT(steps, int64_t{kSequences} * 10);
}

} // namespace
