// The notification lifecycle, event by event: operation × phase × event, with the exact
// periods, cancellations and notices each one asks for.
#include "FakeClock.h"
#include "Lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using KvTest::CFakeClock;
using Kind = LifecycleAction::Kind;

void PrintTo(const LifecycleAction& a, std::ostream* os)
{
    static const char* const names[] = {"Arm",     "Kill",  "Show",    "Close", "Tip", "Image",
                                        "Animate", "Trace", "Restart", "Quit",  "End"};
    *os << names[static_cast<int>(a.kind)];
    switch (a.kind)
    {
    case Kind::ArmTimer:
        *os << "(" << a.timer << ", " << a.periodMs << ")";
        break;
    case Kind::KillTimer:
        *os << "(" << a.timer << ")";
        break;
    case Kind::ShowNotice:
        *os << "(completed " << a.completed << ", deadline "
            << (a.deadline.IsValid() ? std::to_string(CFakeClock::MsOf(a.deadline)) : std::string("none"))
            << ")";
        break;
    case Kind::CloseNotice:
        *os << "(" << a.alert << ")";
        break;
    case Kind::SetTip:
        *os << "(completed " << a.completed << ")";
        break;
    case Kind::Trace:
        *os << "(" << std::string(a.text.begin(), a.text.end()) << (a.warning ? ", warning" : "") << ")";
        break;
    default:
        break;
    }
}

namespace
{

constexpr uint32_t kMinute = 60000;
const AlertId kAlertA = reinterpret_cast<AlertId>(0x1010);
const AlertId kAlertB = reinterpret_cast<AlertId>(0x2020);
constexpr NotifierValues kPostinstall{install, true, 0, false};

CDateTime In(const CFakeClock& clock, int32_t minutes)
{
    return clock.Now().PlusMinutes(minutes);
}

// Only what the lifecycle asks of the system, without its trace lines and the final
// warning's timer (which the final-warning tests look at).
LifecycleActions Effects(LifecycleActions actions)
{
    std::erase_if(actions, [](const LifecycleAction& a) {
        return a.kind == Kind::Trace ||
               ((a.kind == Kind::ArmTimer || a.kind == Kind::KillTimer) && a.timer == TIMER_FINAL_WARNING);
    });
    return actions;
}

bool HasTrace(const LifecycleActions& actions, bool warning)
{
    for (const LifecycleAction& a : actions)
        if (a.kind == Kind::Trace && a.warning == warning)
            return true;
    return false;
}

// A lifecycle started at the fake clock's time, its first notice shown as kAlertA.
struct Started
{
    explicit Started(NotifierValues values, bool userBusy = false) : lifecycle(clock, values, user)
    {
        user.busy = userBusy;
        first = lifecycle.Start();
        if (!userBusy)
            lifecycle.AlertShown(kAlertA);
    }
    // The user postpones the first notice, which then closes itself.
    void PostponeAndClose(uint64_t minutes = 10)
    {
        lifecycle.Postponement(kAlertA, minutes);
        lifecycle.AlertClosed(kAlertA);
    }
    CFakeClock clock;
    KvTest::CFakeUserState user;
    CNotifierLifecycle lifecycle;
    LifecycleActions first;
};

TEST(LifecycleStart, EachOperationStartsItsTimersAndNotice)
{
    struct Case
    {
        NotifierValues values;
        bool countdown;
        bool animation;
    };
    const Case cases[] = {
        {{install, false, 0, false}, false, true},  // installation running
        {{install, false, 15, false}, false, true}, // counts down only after completion
        {{install, true, 15, false}, false, false}, // /postinstall: no countdown, no time shown yet
        {{uninstall, true, 15, false}, false, false},     {{uninstall, false, 15, false}, false, true},
        {{repair, true, 15, false}, true, false},         {{repair, true, 0, false}, false, false},
        {{upgrade, true, 16, true}, true, false},         {{manage, true, 1, false}, true, false},
        {{removepatches, true, 240, false}, true, false}, {{applypatch, true, 15, false}, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "operation " << c.values.operation << ", completed "
                                        << c.values.completed << ", timeout " << c.values.timeoutMinutes);
        CFakeClock clock;
        CNotifierLifecycle lifecycle(clock, c.values);
        // A notice names a restart time only when a countdown keeps it.
        const CDateTime deadline = c.countdown ? In(clock, c.values.timeoutMinutes) : CDateTime::Invalid();
        LifecycleActions expected{Act::Tip(c.values.completed)};
        if (c.countdown)
            expected.push_back(Act::Arm(TIMER_RESTART, c.values.timeoutMinutes * kMinute));
        expected.push_back(Act::Show(c.values.completed, deadline));
        // The final warning 5 minutes before a restart further away than that.
        if (c.countdown && c.values.timeoutMinutes > kRestartMarginMinutes)
            expected.push_back(
                Act::Arm(TIMER_FINAL_WARNING, (c.values.timeoutMinutes - kRestartMarginMinutes) * kMinute));
        if (c.animation)
            expected.push_back(Act::Arm(TIMER_TRAY_ANIMATION, 500));
        EXPECT_EQ(lifecycle.Start(), expected);
        EXPECT_EQ(lifecycle.CountdownArmed(), c.countdown);
        EXPECT_TRUE(lifecycle.Start().empty()); // once
    }
}

// The period in milliseconds no longer wraps in 32 bits, and no wait exceeds the
// platform's timer maximum: longer ones are armed in steps.
TEST(LifecycleStart, LongTimeoutsAreCutAndArmedInSteps)
{
    struct Case
    {
        int32_t timeout;
        int32_t shownMinutes;
        uint32_t firstPeriod;
        bool cutTraced;
    };
    const Case cases[] = {
        {35791, 35791, 35791 * kMinute, false}, // the longest single period
        {35792, 35792, kMaxTimerPeriodMs, false},     {43200, 43200, kMaxTimerPeriodMs, false},
        {71583, 43200, kMaxTimerPeriodMs, true}, // would wrap to 12.8 s
        {2147483647, 43200, kMaxTimerPeriodMs, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.timeout);
        CFakeClock clock;
        CNotifierLifecycle lifecycle(clock, NotifierValues{repair, true, c.timeout, false});
        const LifecycleActions start = lifecycle.Start();
        EXPECT_EQ(Effects(start), (LifecycleActions{Act::Tip(true), Act::Arm(TIMER_RESTART, c.firstPeriod),
                                                    Act::Show(true, In(clock, c.shownMinutes))}));
        EXPECT_EQ(HasTrace(start, true), c.cutTraced);
        lifecycle.AlertShown(kAlertA);

        // Each step re-arms for the rest until the deadline shown has come.
        int steps = 0;
        for (;;)
        {
            const LifecycleActions tick = Effects(lifecycle.Timer(TIMER_RESTART));
            if (!tick.empty() && tick.back().kind == Kind::Restart)
                break;
            ASSERT_EQ(tick.size(), 1u);
            ASSERT_EQ(tick[0].kind, Kind::ArmTimer);
            clock.Advance(tick[0].periodMs);
            ASSERT_LT(++steps, 5);
        }
        // The clock counts whole seconds: the last step may end within a second after.
        EXPECT_GE(clock.Ms(), int64_t{c.shownMinutes} * kMinute);
        EXPECT_LT(clock.Ms(), int64_t{c.shownMinutes} * kMinute + 1000);
    }
}

TEST(LifecycleCompletion, EveryPhaseEndsFinishedAndCountsDownFromTheFullTimeout)
{
    struct Case
    {
        const char* phase;
        NotifierValues values;
        LPARAM lParam;
        int32_t timeout; // what the countdown and notice use afterwards
        bool animating;  // animation stopped
        bool alertOpen;  // the current notice is closed first
    };
    const Case cases[] = {
        {"running, timeout given", {install, false, 0, false}, 16, 16, true, true},
        {"running, none known", {install, false, 0, false}, 0, 0, true, true},
        {"running, command line's kept", {uninstall, false, 20, false}, 0, 20, true, true},
        {"deadline without countdown", {install, true, 15, false}, 0, 15, false, true},
        {"counting down, new timeout", {repair, true, 15, false}, 30, 30, false, true},
        {"negative keeps the timeout",
         {repair, true, 15, false},
         static_cast<LPARAM>(0xFFFFFFFBu),
         15,
         false,
         true},
        {"high bits ignored", {repair, true, 15, false}, static_cast<LPARAM>(0x100000007ull), 7, false, true},
        {"cut to 30 days", {repair, true, 15, false}, 71583, 43200, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.phase);
        Started s(c.values);
        s.clock.AdvanceMinutes(3);
        LifecycleActions expected;
        if (c.animating)
            expected.push_back(Act::Kill(TIMER_TRAY_ANIMATION));
        expected.push_back(Act::Image(0));
        if (c.alertOpen)
            expected.push_back(Act::Close(kAlertA));
        const CDateTime deadline = c.timeout ? In(s.clock, c.timeout) : CDateTime::Invalid();
        expected.push_back(Act::Show(true, deadline));
        if (c.timeout)
            expected.push_back(
                Act::Arm(TIMER_RESTART, c.timeout == 43200 ? kMaxTimerPeriodMs : c.timeout * kMinute));
        expected.push_back(Act::Tip(true));
        const LifecycleActions completion = s.lifecycle.Completion(CompletionTimeoutMinutes(c.lParam));
        EXPECT_EQ(Effects(completion), expected);
        EXPECT_EQ(completion.front(), Act::Trace(L"WM_INSTALL_COMPLETE"));
        EXPECT_TRUE(s.lifecycle.Completed());
        EXPECT_EQ(s.lifecycle.CountdownArmed(), c.timeout != 0);
    }
}

TEST(LifecycleCompletion, DropsAPendingPostponement)
{
    Started s({repair, true, 60, false});
    ASSERT_FALSE(s.lifecycle.Postponement(kAlertA, 10).empty());
    s.lifecycle.AlertClosed(kAlertA);
    const LifecycleActions completion = Effects(s.lifecycle.Completion(0));
    ASSERT_GE(completion.size(), 2u);
    EXPECT_EQ(completion[completion.size() - 2], Act::Kill(TIMER_REMINDER));
    EXPECT_FALSE(s.lifecycle.ReminderArmed());
    // The old reminder's tick no longer matches anything.
    EXPECT_TRUE(s.lifecycle.Timer(TIMER_REMINDER).empty());
}

// A completion while the set-up still runs is kept for the start: one notice, the
// countdown of a completed installation.
TEST(LifecycleCompletion, BeforeTheStartCountsAtTheStart)
{
    CFakeClock clock;
    CNotifierLifecycle lifecycle(clock, NotifierValues{install, false, 0, false});
    EXPECT_EQ(Effects(lifecycle.Completion(15)), LifecycleActions{});
    EXPECT_TRUE(lifecycle.DoubleClick().empty());
    EXPECT_TRUE(lifecycle.Timer(TIMER_RESTART).empty());
    EXPECT_EQ(Effects(lifecycle.Start()),
              (LifecycleActions{Act::Tip(true), Act::Arm(TIMER_RESTART, 15 * kMinute),
                                Act::Show(true, In(clock, 15))}));
}

// The postponement cut: never later than 5 minutes before the restart.
TEST(LifecyclePostponement, IsCutToFiveMinutesBeforeTheRestart)
{
    struct Case
    {
        uint64_t requested;
        int32_t timeout;
        int32_t elapsed; // minutes since the start
        uint32_t expectedMinutes;
    };
    const Case cases[] = {
        {60, 30, 0, 25},                          // cut
        {240, 15, 1, 9},                          // cut
        {10, 20, 14, 1},                          // the last minute before the margin
        {10, 15, 0, 10},                          // fits exactly
        {10, 15, 5, 5},                           // 10 left: only up to the margin
        {10, 15, 10, 0},                          // nothing left after the margin: no reminder
        {10, 15, 12, 0},                          // fewer than 5 minutes left
        {240, 0, 0, 240},                         // no deadline: the request as it is
        {10, 0, 30, 10},  {1000000, 0, 0, 35791}, // never past the platform's timer maximum
        {0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.requested << " minutes asked, timeout " << c.timeout << ", "
                                        << c.elapsed << " passed");
        Started s({repair, true, c.timeout, false});
        s.clock.AdvanceMinutes(c.elapsed);
        LifecycleActions expected;
        if (c.expectedMinutes)
            expected.push_back(Act::Arm(TIMER_REMINDER, c.expectedMinutes * kMinute));
        EXPECT_EQ(Effects(s.lifecycle.Postponement(kAlertA, c.requested)), expected);
        EXPECT_EQ(s.lifecycle.ReminderArmed(), c.expectedMinutes != 0);
    }
}

TEST(LifecyclePostponement, DeadlinePassedWithoutCountdownKeepsTheRequest)
{
    Started s(NotifierValues{install, true, 15, false}); // shows a deadline, waits for completion
    s.clock.AdvanceMinutes(20);
    EXPECT_EQ(Effects(s.lifecycle.Postponement(kAlertA, 60)),
              LifecycleActions{Act::Arm(TIMER_REMINDER, 60 * kMinute)});
}

TEST(LifecyclePostponement, OnlyTheCurrentOpenAlertPostpones)
{
    Started s({repair, true, 60, false});
    EXPECT_TRUE(s.lifecycle.Postponement(nullptr, 10).empty());
    EXPECT_TRUE(s.lifecycle.Postponement(kAlertB, 10).empty());
    EXPECT_FALSE(s.lifecycle.ReminderArmed());
    // A second postponement replaces the first.
    EXPECT_EQ(Effects(s.lifecycle.Postponement(kAlertA, 10)),
              LifecycleActions{Act::Arm(TIMER_REMINDER, 10 * kMinute)});
    EXPECT_EQ(Effects(s.lifecycle.Postponement(kAlertA, 60)),
              (LifecycleActions{Act::Kill(TIMER_REMINDER), Act::Arm(TIMER_REMINDER, 55 * kMinute)}));
    EXPECT_EQ(Effects(s.lifecycle.AlertClosed(kAlertA)), LifecycleActions{});
    EXPECT_EQ(s.lifecycle.CurrentAlert(), nullptr);
    // Closed: it postpones no more.
    EXPECT_TRUE(s.lifecycle.Postponement(kAlertA, 10).empty());
}

TEST(LifecycleAlerts, CloseNotificationCountsOnlyFromTheCurrentAlert)
{
    struct Case
    {
        NotifierValues values;
        bool staysCurrent;
    };
    const Case cases[] = {
        {{install, false, 0, false}, true},   // running: a closed progress alert keeps others away
        {{uninstall, false, 0, false}, true}, //
        {{upgrade, true, 0, false}, false},   //
        {{install, true, 0, false}, false},   //
        {{repair, true, 15, false}, false},   //
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.values.operation);
        Started s(c.values);
        EXPECT_TRUE(s.lifecycle.AlertClosed(kAlertB).empty());
        EXPECT_TRUE(s.lifecycle.AlertClosed(nullptr).empty());
        EXPECT_TRUE(Effects(s.lifecycle.DoubleClick()).empty()); // kAlertA still there
        s.lifecycle.AlertClosed(kAlertA);
        EXPECT_EQ(s.lifecycle.CurrentAlert(), c.staysCurrent ? kAlertA : nullptr);
        EXPECT_FALSE(s.lifecycle.AlertOpen());
        const LifecycleActions click = Effects(s.lifecycle.DoubleClick());
        EXPECT_EQ(click.empty(), c.staysCurrent);
        if (!c.staysCurrent)
        {
            EXPECT_EQ(click, LifecycleActions{Act::Show(c.values.completed, s.lifecycle.Deadline())});
        }
        // The double click's notice is being made: another click waits for it.
        EXPECT_TRUE(Effects(s.lifecycle.DoubleClick()).empty());
    }
}

// Timer messages: which ids match in which phase, and what they do. (A timer message
// naming a procedure never reaches the lifecycle: the message filter drops it.)
TEST(LifecycleTimers, OnlyArmedTimersMatch)
{
    struct Case
    {
        const char* what;
        NotifierValues values;
        bool postpone; // postponed by 10 minutes and the notice closed
        UINT_PTR timer;
        int32_t elapsedMinutes;
        const char* expected; // "none", "animate", "show", "rearm", "restart"
    };
    const Case cases[] = {
        {"animation while running", {install, false, 0, false}, false, TIMER_TRAY_ANIMATION, 0, "animate"},
        {"animation when finished", {repair, true, 15, false}, false, TIMER_TRAY_ANIMATION, 0, "none"},
        {"reminder never armed", {repair, true, 15, false}, false, TIMER_REMINDER, 0, "none"},
        {"reminder armed", {repair, true, 60, false}, true, TIMER_REMINDER, 10, "show"},
        {"restart, no countdown", {install, true, 15, false}, false, TIMER_RESTART, 20, "none"},
        {"restart, no timeout", {repair, true, 0, false}, false, TIMER_RESTART, 20, "none"},
        {"restart early", {repair, true, 15, false}, false, TIMER_RESTART, 3, "rearm"},
        {"restart due", {repair, true, 15, false}, false, TIMER_RESTART, 15, "restart"},
        {"id 0", {install, false, 0, false}, true, 0, 15, "none"},
        {"another id", {repair, true, 15, false}, false, 1, 15, "none"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Started s(c.values);
        if (c.postpone)
            s.PostponeAndClose();
        s.clock.AdvanceMinutes(c.elapsedMinutes);
        const LifecycleActions actions = Effects(s.lifecycle.Timer(c.timer));
        const std::string expected = c.expected;
        if (expected == "none")
            EXPECT_EQ(actions, LifecycleActions{});
        else if (expected == "animate")
            EXPECT_EQ(actions, LifecycleActions{Act::Animate()});
        else if (expected == "show")
            EXPECT_EQ(actions, LifecycleActions{Act::Show(true, s.lifecycle.Deadline())});
        else if (expected == "rearm")
            EXPECT_EQ(actions, LifecycleActions{Act::Arm(TIMER_RESTART, (15 - c.elapsedMinutes) * kMinute)});
        else
            EXPECT_EQ(actions,
                      (LifecycleActions{Act::Close(kAlertA), Act::Kill(TIMER_RESTART), Act::Restart()}));
    }
}

TEST(LifecycleTimers, RestartClosesTheNoticeAndStopsEverything)
{
    Started s({repair, true, 60, false});
    s.lifecycle.Postponement(kAlertA, 10);
    s.lifecycle.AlertClosed(kAlertA);
    s.clock.AdvanceMinutes(10);
    s.lifecycle.Timer(TIMER_REMINDER);
    s.lifecycle.AlertShown(kAlertB);
    s.clock.AdvanceMinutes(50);
    s.clock.Advance(999);
    EXPECT_EQ(Effects(s.lifecycle.Timer(TIMER_RESTART)),
              (LifecycleActions{Act::Close(kAlertB), Act::Kill(TIMER_RESTART), Act::Kill(TIMER_REMINDER),
                                Act::Restart()}));
    EXPECT_FALSE(s.lifecycle.Ending()); // until Windows has taken the request
    EXPECT_EQ(s.lifecycle.RestartDone(ERROR_SUCCESS), LifecycleActions{Act::Quit()});
    EXPECT_TRUE(s.lifecycle.Ending());
    EXPECT_EQ(s.lifecycle.ExitCode(), 0u);
    // Nothing after the end.
    for (UINT_PTR timer : {TIMER_RESTART, TIMER_REMINDER, TIMER_TRAY_ANIMATION})
        EXPECT_TRUE(s.lifecycle.Timer(timer).empty());
    EXPECT_TRUE(s.lifecycle.Completion(15).empty());
    EXPECT_TRUE(s.lifecycle.DoubleClick().empty());
}

// Windows refused the restart (no shutdown privilege): the user is asked to restart
// themselves, with no time named, the program stays until the session ends or /quit,
// and its exit code tells the installer.
TEST(LifecycleTimers, RefusedRestartAsksTheUserToRestartAndKeepsTheError)
{
    Started s({repair, true, 15, false});
    EXPECT_TRUE(s.lifecycle.RestartDone(ERROR_SUCCESS).empty()) << "no restart was asked for";
    s.clock.AdvanceMinutes(15);
    ASSERT_EQ(s.lifecycle.Timer(TIMER_RESTART).back(), Act::Restart());
    const LifecycleActions refused = s.lifecycle.RestartDone(ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_TRUE(HasTrace(refused, true));
    EXPECT_EQ(Effects(refused), LifecycleActions{Act::Show(true, CDateTime::Invalid())});
    EXPECT_FALSE(s.lifecycle.Ending());
    EXPECT_FALSE(s.lifecycle.CountdownArmed());
    EXPECT_EQ(s.lifecycle.ExitCode(), static_cast<uint32_t>(ERROR_PRIVILEGE_NOT_HELD));
    s.lifecycle.AlertShown(kAlertB);
    // A second report changes nothing; the notice stays reachable, and no restart is tried again.
    EXPECT_TRUE(s.lifecycle.RestartDone(ERROR_SUCCESS).empty());
    s.lifecycle.AlertClosed(kAlertB);
    EXPECT_EQ(Effects(s.lifecycle.DoubleClick()), LifecycleActions{Act::Show(true, CDateTime::Invalid())});
    s.clock.AdvanceMinutes(60);
    EXPECT_TRUE(s.lifecycle.Timer(TIMER_RESTART).empty());
    EXPECT_EQ(s.lifecycle.ExitCode(), static_cast<uint32_t>(ERROR_PRIVILEGE_NOT_HELD));
}

// Which postponements a notice offers is decided with the lifecycle's clock when it asks
// for the notice, by the same rule at every minute boundary: a choice is offered only
// when it ends at least 5 minutes before the restart.
TEST(LifecycleOffer, NoticeOffersWhatFitsBeforeTheRestart)
{
    const struct
    {
        int32_t timeout;
        int64_t elapsedMs;
        ReminderOffer offer;
    } cases[] = {
        {0, 0, {true, true, true}},        // no deadline: everything
        {300, 0, {true, true, true}},      // 295 left
        {244, 0, {true, true, false}},     // 239 left
        {65, 0, {true, true, false}},      // 60 left
        {64, 0, {true, false, false}},     // 59 left
        {15, 0, {true, false, false}},     // 10 left
        {15, 500, {true, false, false}},   // half a second less still rounds to 15
        {15, 1000, {false, false, false}}, // 14 whole minutes: 9 left
        {5, 0, {false, false, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.timeout << " min, " << c.elapsedMs << " ms later");
        CFakeClock clock;
        CNotifierLifecycle lifecycle(clock, NotifierValues{repair, true, c.timeout, false});
        lifecycle.Start();
        lifecycle.AlertShown(kAlertA);
        lifecycle.AlertClosed(kAlertA);
        clock.Advance(c.elapsedMs);
        const LifecycleActions shown = Effects(lifecycle.DoubleClick());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, Kind::ShowNotice);
        EXPECT_EQ(shown[0].offer, c.offer);
    }
}

// What an administrator reads in the log after a restart: every choice of the user and
// every restart tick, with the times that follow from them.
TEST(LifecycleTrace, ChoicesAndTicksAreTracedWithTheirTimes)
{
    const auto traces = [](const LifecycleActions& actions) {
        std::vector<std::wstring> texts;
        for (const LifecycleAction& a : actions)
            if (a.kind == Kind::Trace)
                texts.push_back(a.text);
        return texts;
    };
    Started s({repair, true, 30, false});
    const std::wstring reminderAt = In(s.clock, 10).Format(L"%H:%M:%S");
    EXPECT_EQ(traces(s.lifecycle.Postponement(kAlertA, 10)),
              std::vector<std::wstring>{L"postponed by 10 minutes; reminder at " + reminderAt});
    s.lifecycle.AlertClosed(kAlertA);
    EXPECT_EQ(traces(s.lifecycle.DoubleClick()),
              std::vector<std::wstring>{L"tray icon activated; notice shown"});
    s.lifecycle.AlertShown(kAlertB);
    EXPECT_EQ(traces(s.lifecycle.DoubleClick()),
              std::vector<std::wstring>{L"tray icon activated; the notice is already shown"});
    s.clock.AdvanceMinutes(26); // 4 minutes left: no reminder can come before the restart
    EXPECT_EQ(traces(s.lifecycle.Postponement(kAlertB, 60)),
              std::vector<std::wstring>{L"postponed by 60 minutes; no reminder before the restart"});
    s.lifecycle.AlertClosed(kAlertB);
    EXPECT_EQ(traces(s.lifecycle.Timer(TIMER_RESTART)),
              std::vector<std::wstring>{L"restart tick, 240 s left"});
    s.clock.AdvanceMinutes(4);
    EXPECT_EQ(traces(s.lifecycle.Timer(TIMER_RESTART)),
              std::vector<std::wstring>{L"restart tick, deadline reached"});
}

// The reminder keeps coming at its period, and is cut as the deadline nears.
TEST(LifecycleTimers, ReminderRepeatsAndIsCutNearTheDeadline)
{
    Started s({repair, true, 40, false});
    EXPECT_EQ(Effects(s.lifecycle.Postponement(kAlertA, 10)),
              LifecycleActions{Act::Arm(TIMER_REMINDER, 10 * kMinute)});
    s.lifecycle.AlertClosed(kAlertA);
    s.clock.AdvanceMinutes(10); // 30 left
    EXPECT_EQ(s.lifecycle.Timer(TIMER_REMINDER), LifecycleActions{Act::Show(true, s.lifecycle.Deadline())});
    s.lifecycle.AlertShown(kAlertB);
    s.clock.AdvanceMinutes(10); // 20 left, the notice still open: none opened, the timer runs on
    EXPECT_EQ(s.lifecycle.Timer(TIMER_REMINDER), LifecycleActions{});
    s.clock.AdvanceMinutes(10); // 10 left: the next period would end at the deadline: cut to 5 minutes
    EXPECT_EQ(s.lifecycle.Timer(TIMER_REMINDER), LifecycleActions{Act::Arm(TIMER_REMINDER, 5 * kMinute)});
    s.clock.AdvanceMinutes(5); // 5 left: no more reminders
    EXPECT_EQ(s.lifecycle.Timer(TIMER_REMINDER), LifecycleActions{Act::Kill(TIMER_REMINDER)});
}

TEST(LifecycleTimers, LateTickAfterSleepShowsTheNoticeAgain)
{
    Started s({repair, true, 15, false});
    s.clock.AdvanceMinutes(15);
    s.clock.Advance(kLateTickMs + 1000);
    const LifecycleActions late = s.lifecycle.Timer(TIMER_RESTART);
    EXPECT_TRUE(HasTrace(late, true));
    EXPECT_EQ(Effects(late), (LifecycleActions{Act::Close(kAlertA), Act::Show(true, In(s.clock, 5)),
                                               Act::Arm(TIMER_RESTART, 5 * kMinute)}));
    s.lifecycle.AlertShown(kAlertB);
    s.clock.AdvanceMinutes(5);
    EXPECT_EQ(s.lifecycle.Timer(TIMER_REMINDER), LifecycleActions{});
    EXPECT_EQ(s.lifecycle.Timer(TIMER_RESTART).back(), Act::Restart());
}

TEST(LifecycleSleep, ResumeAndClockChangeRecomputeFromTheDeadline)
{
    struct Case
    {
        const char* what;
        int64_t realMs;       // time gone by at the event
        int32_t shownShift;   // minutes the local clock moved (zone or clock set)
        bool resume;          // resume, else clock change
        const char* expected; // "rearm", "rearm, shown anew", "again"
    };
    const Case cases[] = {
        {"resume before the deadline", 10 * 60000, 0, true, "rearm"},
        {"resume at the deadline", 15 * 60000, 0, true, "again"},
        {"resume long after", 3 * 86400000LL, 0, true, "again"},
        {"clock change message, nothing moved", 2 * 60000, 0, false, "rearm"},
        {"clock set back an hour", 2 * 60000, -60, false, "rearm, shown anew"},
        {"clock set forward past the deadline", 2 * 60000, 60, false, "rearm, shown anew"},
        {"clock set forward a little", 2 * 60000, 2, false, "rearm, shown anew"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Started s({repair, true, 15, false});
        const CDateTime deadline = s.lifecycle.Deadline();
        s.clock.Advance(c.realMs);
        s.clock.SetZone(c.shownShift);
        const LifecycleActions actions = c.resume ? s.lifecycle.Resume() : s.lifecycle.ClockChanged();
        const LifecycleAction rearm = Act::Arm(TIMER_RESTART, static_cast<uint32_t>(15 * 60000 - c.realMs));
        if (std::string(c.expected) == "again")
        {
            EXPECT_EQ(Effects(actions),
                      (LifecycleActions{Act::Close(kAlertA), Act::Show(true, In(s.clock, 5)),
                                        Act::Arm(TIMER_RESTART, 5 * kMinute)}));
            continue;
        }
        // The restart keeps its instant, whatever the local clock says now.
        EXPECT_EQ(CFakeClock::MsOf(s.lifecycle.Deadline()), CFakeClock::MsOf(deadline));
        if (std::string(c.expected) == "rearm")
            EXPECT_EQ(Effects(actions), LifecycleActions{rearm});
        else
            EXPECT_EQ(Effects(actions),
                      (LifecycleActions{rearm, Act::Close(kAlertA), Act::Show(true, deadline)}));
    }
}

// A postponed notice comes back when it was due, whatever resumes and clock changes come
// in between: each re-arms the reminder for what is left (a program sending them often
// cannot hold it off), and one that comes after the due time shows the notice at once.
TEST(LifecycleSleep, ReminderComesWhenItWasDueWhateverComesBetween)
{
    struct Case
    {
        const char* what;
        int64_t realMs;     // time that passes before the event
        int32_t shownShift; // minutes the local clock moved by the event
        bool resume;
        const char* expected; // "rest" (re-armed for what is left), "now" (shown at once)
    };
    const Case cases[] = {
        {"clock change message, nothing moved", 10 * kMinute, 0, false, "rest"},
        {"resume message before the time", 45 * kMinute, 0, true, "rest"},
        {"clock set forward", 10 * kMinute, 30, false, "rest"},
        {"clock set forward past the time", 10 * kMinute, 60, false, "rest"},
        {"clock set back", 10 * kMinute, -60, false, "rest"},
        {"slept through the time", 75 * kMinute, 0, true, "now"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Started s({repair, true, 240, false});
        s.lifecycle.Postponement(kAlertA, 60);
        s.lifecycle.AlertClosed(kAlertA);
        s.clock.Advance(c.realMs);
        s.clock.SetZone(c.shownShift);
        const LifecycleActions actions =
            Effects(c.resume ? s.lifecycle.Resume() : s.lifecycle.ClockChanged());
        const LifecycleAction* reminder = nullptr;
        bool shown = false;
        for (const LifecycleAction& a : actions)
        {
            if (a.kind == Kind::ArmTimer && a.timer == TIMER_REMINDER)
                reminder = &a;
            shown = shown || a.kind == Kind::ShowNotice;
        }
        ASSERT_NE(reminder, nullptr) << "the reminder must stay armed";
        if (std::string(c.expected) == "rest")
        {
            EXPECT_FALSE(shown);
            EXPECT_EQ(reminder->periodMs, static_cast<uint32_t>(60 * kMinute - c.realMs));
        }
        else
        {
            EXPECT_TRUE(shown);
            EXPECT_EQ(reminder->periodMs, 60 * kMinute) << "the next one a whole postponement later";
        }
    }
}

// Messages that say the clock changed, sent every few minutes, never hold the reminder off.
TEST(LifecycleSleep, RepeatedClockChangeMessagesDoNotDelayTheReminder)
{
    Started s({repair, true, 240, false});
    s.lifecycle.Postponement(kAlertA, 10);
    s.lifecycle.AlertClosed(kAlertA);
    int64_t timerEnds = 10 * kMinute; // when the platform timer, as last armed, fires
    for (int64_t at = 3 * kMinute; at < 10 * kMinute; at += 3 * kMinute)
    {
        s.clock.Advance(3 * kMinute);
        for (const LifecycleAction& a : Effects(s.lifecycle.ClockChanged()))
            if (a.kind == Kind::ArmTimer && a.timer == TIMER_REMINDER)
                timerEnds = at + a.periodMs;
    }
    EXPECT_EQ(timerEnds, 10 * kMinute);
    s.clock.Advance(10 * kMinute - s.clock.Ms());
    EXPECT_EQ(
        Effects(s.lifecycle.Timer(TIMER_REMINDER)),
        (LifecycleActions{Act::Show(true, s.lifecycle.Deadline()), Act::Arm(TIMER_REMINDER, 10 * kMinute)}));
}

// Windows ends the session: the notice closes, every timer stops, the program ends at
// once, and nothing afterwards (a late restart tick, a completion) restarts anything.
TEST(LifecycleSession, EndOfSessionStopsEverythingAndNeverRestarts)
{
    struct Case
    {
        const char* what;
        NotifierValues values;
        bool postpone;
        LifecycleActions expected;
    };
    const Case cases[] = {
        {"counting down with a reminder",
         {repair, true, 60, false},
         true,
         {Act::Kill(TIMER_RESTART), Act::Kill(TIMER_REMINDER), Act::End()}},
        {"counting down, notice on screen",
         {repair, true, 60, false},
         false,
         {Act::Close(kAlertA), Act::Kill(TIMER_RESTART), Act::End()}},
        {"installation running",
         {install, false, 0, false},
         false,
         {Act::Close(kAlertA), Act::Kill(TIMER_TRAY_ANIMATION), Act::End()}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Started s(c.values);
        if (c.postpone)
            s.PostponeAndClose();
        EXPECT_EQ(Effects(s.lifecycle.SessionEnded()), c.expected);
        EXPECT_TRUE(s.lifecycle.Ending());
        EXPECT_TRUE(s.lifecycle.SessionEnded().empty()); // once
        s.clock.AdvanceMinutes(120);
        for (UINT_PTR timer : {TIMER_RESTART, TIMER_REMINDER, TIMER_TRAY_ANIMATION})
            EXPECT_TRUE(s.lifecycle.Timer(timer).empty());
        EXPECT_TRUE(s.lifecycle.Completion(15).empty());
        EXPECT_TRUE(s.lifecycle.DoubleClick().empty());
    }
}

TEST(LifecycleSleep, ResumeWithoutCountdownChangesNothing)
{
    for (NotifierValues values :
         {NotifierValues{install, false, 15, false}, kPostinstall, NotifierValues{install, true, 15, false}})
    {
        Started s(values);
        s.clock.AdvanceMinutes(600);
        EXPECT_TRUE(s.lifecycle.Resume().empty());
        EXPECT_TRUE(s.lifecycle.ClockChanged().empty());
    }
}

TEST(LifecycleSleep, ResumeCutsAPendingReminder)
{
    Started s({repair, true, 60, false});
    s.lifecycle.Postponement(kAlertA, 60); // cut to 55
    s.lifecycle.AlertClosed(kAlertA);
    s.clock.AdvanceMinutes(40); // 20 left: the reminder would now come after the margin
    EXPECT_EQ(Effects(s.lifecycle.Resume()), (LifecycleActions{Act::Arm(TIMER_RESTART, 20 * kMinute),
                                                               Act::Arm(TIMER_REMINDER, 15 * kMinute)}));
}

// A notice that could not be made is tried again; a restart never comes without
// a notice of its time.
TEST(LifecycleAlerts, FailedNoticeIsTriedAgainAndHoldsTheRestart)
{
    CFakeClock clock;
    CNotifierLifecycle lifecycle(clock, NotifierValues{repair, true, 15, false});
    lifecycle.Start();
    EXPECT_TRUE(HasTrace(lifecycle.AlertFailed(), true));
    EXPECT_EQ(lifecycle.CurrentAlert(), nullptr);
    clock.AdvanceMinutes(15);
    const LifecycleActions tick = lifecycle.Timer(TIMER_RESTART);
    // The trace tells a deadline never shown from one not shown in its last minutes.
    EXPECT_EQ(tick.front(),
              Act::Trace(L"restart due without a notice of its time; notice shown again", true));
    EXPECT_EQ(Effects(tick),
              (LifecycleActions{Act::Show(true, In(clock, 5)), Act::Arm(TIMER_RESTART, 5 * kMinute)}));
    lifecycle.AlertFailed();
    EXPECT_EQ(Effects(lifecycle.DoubleClick()), LifecycleActions{Act::Show(true, In(clock, 5))});
    lifecycle.AlertShown(kAlertA);
    clock.AdvanceMinutes(5);
    EXPECT_EQ(lifecycle.Timer(TIMER_RESTART).back(), Act::Restart());
}

// A notice reported made after it was already replaced is closed at once.
TEST(LifecycleAlerts, NoticeReplacedWhileBeingMadeIsClosed)
{
    CFakeClock clock;
    CNotifierLifecycle lifecycle(clock, NotifierValues{install, false, 0, false});
    lifecycle.Start();
    lifecycle.Completion(15); // before the first notice reported back
    lifecycle.AlertShown(kAlertB);
    EXPECT_EQ(lifecycle.AlertShown(kAlertA), LifecycleActions{Act::Close(kAlertA)});
    EXPECT_EQ(lifecycle.CurrentAlert(), kAlertB);
}

// The final warning: 5 minutes before the restart the finished-operation notice is on
// screen, whatever the user did with it before; once per deadline.
TEST(LifecycleFinalWarning, TheNoticeIsOnScreenFiveMinutesBeforeTheRestart)
{
    struct Case
    {
        const char* what;
        bool closedBefore; // the user closed the notice before the final minutes
        bool closedAgain;  // and closed the final warning's notice too
        bool shownAgain;   // the final warning shows the notice again
    };
    const Case cases[] = {
        {"notice still on screen: it stays", false, false, false},
        {"notice closed: shown again", true, false, true},
        {"notice closed twice: no third time", true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Started s({repair, true, 30, false});
        const CDateTime deadline = In(s.clock, 30);
        EXPECT_NE(std::find(s.first.begin(), s.first.end(), Act::Arm(TIMER_FINAL_WARNING, 25 * kMinute)),
                  s.first.end());
        if (c.closedBefore)
            s.lifecycle.AlertClosed(kAlertA);
        // A tick before its time (a step, or posted by someone) only waits for the rest.
        s.clock.AdvanceMinutes(20);
        EXPECT_EQ(s.lifecycle.Timer(TIMER_FINAL_WARNING),
                  LifecycleActions{Act::Arm(TIMER_FINAL_WARNING, 5 * kMinute)});
        s.clock.AdvanceMinutes(5);
        LifecycleActions warning;
        if (c.shownAgain)
            warning.push_back(Act::Show(true, deadline));
        EXPECT_EQ(Effects(s.lifecycle.Timer(TIMER_FINAL_WARNING)), warning);
        EXPECT_FALSE(s.lifecycle.FinalWarningArmed());
        if (c.shownAgain)
        {
            s.lifecycle.AlertShown(kAlertB);
            if (c.closedAgain)
                s.lifecycle.AlertClosed(kAlertB);
        }
        // Nothing brings it back a third time for this deadline.
        s.clock.AdvanceMinutes(2);
        EXPECT_TRUE(s.lifecycle.Timer(TIMER_FINAL_WARNING).empty());
        EXPECT_TRUE(Effects(s.lifecycle.Timer(TIMER_RESTART)) ==
                    LifecycleActions{Act::Arm(TIMER_RESTART, 3 * kMinute)});
        s.clock.AdvanceMinutes(3);
        EXPECT_EQ(s.lifecycle.Timer(TIMER_RESTART).back(), Act::Restart());
    }
}

// Every new deadline plans its own final warning; a deadline 5 minutes away or less
// has its notice now; the countdown's end takes the warning with it.
TEST(LifecycleFinalWarning, EachDeadlinePlansItsOwn)
{
    const auto warnings = [](const LifecycleActions& actions) {
        LifecycleActions found;
        for (const LifecycleAction& a : actions)
            if ((a.kind == Kind::ArmTimer || a.kind == Kind::KillTimer) && a.timer == TIMER_FINAL_WARNING)
                found.push_back(a);
        return found;
    };
    {
        SCOPED_TRACE("completion: a new deadline");
        Started s({repair, true, 30, false});
        s.clock.AdvanceMinutes(10);
        EXPECT_EQ(warnings(s.lifecycle.Completion(60)),
                  LifecycleActions{Act::Arm(TIMER_FINAL_WARNING, 55 * kMinute)});
        SCOPED_TRACE("completion 3 minutes before the restart: no warning to wait for");
        EXPECT_EQ(warnings(s.lifecycle.Completion(3)), LifecycleActions{Act::Kill(TIMER_FINAL_WARNING)});
        SCOPED_TRACE("the session ends");
        s.lifecycle.Completion(60);
        EXPECT_EQ(warnings(s.lifecycle.SessionEnded()), LifecycleActions{Act::Kill(TIMER_FINAL_WARNING)});
    }
    {
        SCOPED_TRACE("a short timeout: the first notice is the final warning");
        Started s({repair, true, 4, false});
        EXPECT_TRUE(warnings(s.first).empty());
        s.lifecycle.AlertClosed(kAlertA); // seen in the last 5 minutes
        s.clock.AdvanceMinutes(4);
        EXPECT_EQ(s.lifecycle.Timer(TIMER_RESTART).back(), Act::Restart());
    }
    {
        SCOPED_TRACE("the clock moves: planned afresh from the deadline");
        Started s({repair, true, 30, false});
        s.clock.AdvanceMinutes(10);
        EXPECT_EQ(warnings(s.lifecycle.ClockChanged()),
                  LifecycleActions{Act::Arm(TIMER_FINAL_WARNING, 15 * kMinute)});
        s.clock.AdvanceMinutes(17); // slept through the warning: 3 minutes left on waking
        s.lifecycle.AlertClosed(kAlertA);
        const LifecycleActions resumed = s.lifecycle.Resume();
        EXPECT_EQ(warnings(resumed), LifecycleActions{Act::Kill(TIMER_FINAL_WARNING)});
        EXPECT_NE(std::find(resumed.begin(), resumed.end(), Act::Show(true, In(s.clock, 3))), resumed.end());
    }
}

// The restart never comes without its notice on screen in its last 5 minutes: when the
// warning's notice could not be shown, the notice comes again with 5 minutes to go.
TEST(LifecycleFinalWarning, NoRestartWithoutTheNoticeInTheLastMinutes)
{
    Started s({repair, true, 30, false});
    s.lifecycle.AlertClosed(kAlertA);
    s.clock.AdvanceMinutes(25);
    s.lifecycle.Timer(TIMER_FINAL_WARNING);
    s.lifecycle.AlertFailed();
    s.clock.AdvanceMinutes(5);
    const LifecycleActions due = Effects(s.lifecycle.Timer(TIMER_RESTART));
    EXPECT_EQ(due, (LifecycleActions{Act::Show(true, In(s.clock, 5)), Act::Arm(TIMER_RESTART, 5 * kMinute)}));
}

// While the user presents, notices wait and the platform is asked again every 30 seconds;
// the icon, its animation and the countdown go on. Notices the user asked for, and those of
// a restart 5 minutes away or less, never wait.
TEST(LifecyclePresentation, NoticesWaitWhileTheUserPresents)
{
    {
        SCOPED_TRACE("the first notice waits; the rest of the start does not");
        Started s({repair, true, 30, false}, true);
        EXPECT_EQ(Effects(s.first), (LifecycleActions{Act::Tip(true), Act::Arm(TIMER_RESTART, 30 * kMinute),
                                                      Act::Arm(TIMER_NOTICE_WAIT, kNoticeWaitPeriodMs)}));
        EXPECT_TRUE(HasTrace(s.first, false));
        EXPECT_TRUE(s.lifecycle.NoticeWaiting());
        EXPECT_TRUE(s.lifecycle.Timer(TIMER_NOTICE_WAIT).empty()); // still presenting
        s.user.busy = false;
        const LifecycleActions shown = s.lifecycle.Timer(TIMER_NOTICE_WAIT);
        EXPECT_EQ(Effects(shown),
                  (LifecycleActions{Act::Kill(TIMER_NOTICE_WAIT), Act::Show(true, In(s.clock, 30))}));
        EXPECT_TRUE(HasTrace(shown, false));
        EXPECT_FALSE(s.lifecycle.NoticeWaiting());
    }
    {
        SCOPED_TRACE("a running operation: the progress notice waits, the icon animates");
        Started s({install, false, 0, false}, true);
        EXPECT_EQ(Effects(s.first),
                  (LifecycleActions{Act::Tip(false), Act::Arm(TIMER_NOTICE_WAIT, kNoticeWaitPeriodMs),
                                    Act::Arm(TIMER_TRAY_ANIMATION, 500)}));
        EXPECT_EQ(s.lifecycle.Timer(TIMER_TRAY_ANIMATION), LifecycleActions{Act::Animate()});
        SCOPED_TRACE("completion while waiting: the waiting notice will be the completion's");
        EXPECT_EQ(Effects(s.lifecycle.Completion(30)),
                  (LifecycleActions{Act::Kill(TIMER_TRAY_ANIMATION), Act::Image(0),
                                    Act::Arm(TIMER_RESTART, 30 * kMinute), Act::Tip(true)}));
        SCOPED_TRACE("the final warning does not wait");
        s.clock.AdvanceMinutes(25);
        EXPECT_EQ(Effects(s.lifecycle.Timer(TIMER_FINAL_WARNING)),
                  (LifecycleActions{Act::Kill(TIMER_NOTICE_WAIT), Act::Show(true, In(s.clock, 5))}));
    }
    {
        SCOPED_TRACE("a reminder waits; a double click shows it now");
        Started s({repair, true, 60, false});
        s.PostponeAndClose(10);
        s.user.busy = true;
        s.clock.AdvanceMinutes(10);
        EXPECT_EQ(Effects(s.lifecycle.Timer(TIMER_REMINDER)),
                  LifecycleActions{Act::Arm(TIMER_NOTICE_WAIT, kNoticeWaitPeriodMs)});
        EXPECT_EQ(Effects(s.lifecycle.DoubleClick()),
                  (LifecycleActions{Act::Kill(TIMER_NOTICE_WAIT), Act::Show(true, In(s.clock, 50))}));
    }
    {
        SCOPED_TRACE("a completion 5 minutes before its restart is shown at once");
        Started s({install, false, 0, false}, true);
        const LifecycleActions completion = Effects(s.lifecycle.Completion(5));
        EXPECT_NE(std::find(completion.begin(), completion.end(), Act::Show(true, In(s.clock, 5))),
                  completion.end());
        EXPECT_NE(std::find(completion.begin(), completion.end(), Act::Kill(TIMER_NOTICE_WAIT)),
                  completion.end());
    }
}

TEST(LifecycleValues, AcceptedTimeout)
{
    const std::pair<int64_t, int32_t> cases[] = {{0, 0},         {-5, 0},        {1, 1},
                                                 {43200, 43200}, {43201, 43200}, {71583, 43200}};
    for (auto [given, accepted] : cases)
        EXPECT_EQ(AcceptedTimeoutMinutes(given), accepted) << given;
}

} // namespace

// The notifier of a hidden station started a notice in a user's session naming a later
// restart: its own restart moves to that time, never sooner.
TEST(LifecycleSession, HoldRestartOnlyEverMovesTheRestartLater)
{
    struct Case
    {
        const char* what;
        NotifierValues values;
        int32_t hold;
        int64_t expectedRestartMs; // from the start; -1: no countdown
    };
    const Case cases[] = {
        {"a hold beyond the deadline moves it", {repair, true, 10, false}, 20, 20 * int64_t{kMinute}},
        {"a hold short of the deadline keeps it", {repair, true, 30, false}, 20, 30 * int64_t{kMinute}},
        {"no countdown, nothing to hold", {install, false, 10, false}, 20, -1},
        {"a hold of nothing keeps it", {repair, true, 10, false}, 0, 10 * int64_t{kMinute}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Started s(c.values);
        s.lifecycle.HoldRestart(c.hold);
        if (c.expectedRestartMs < 0)
        {
            EXPECT_FALSE(s.lifecycle.Deadline().IsValid());
            continue;
        }
        EXPECT_EQ(CFakeClock::MsOf(s.lifecycle.Deadline()), c.expectedRestartMs);
        // The countdown follows: nothing restarts before the held time.
        s.clock.Advance(c.expectedRestartMs - 1000);
        for (const LifecycleAction& a : s.lifecycle.Timer(TIMER_RESTART))
            EXPECT_NE(a.kind, Kind::Restart);
    }
}
