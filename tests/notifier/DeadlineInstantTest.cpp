// A restart deadline is an instant: a change to or from daylight saving time, or another
// time zone, neither brings the restart sooner nor leaves a notice showing the old local
// time. Driven through the lifecycle with the clock input, the notice's text composed
// from what the lifecycle hands the alert.
#include "../lifecycle/FakeClock.h"
#include "AlertText.h"
#include "Lifecycle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using KvTest::CFakeClock;
using Kind = LifecycleAction::Kind;

namespace
{

constexpr int64_t kMinuteMs = 60000;
const AlertId kFirstAlert = reinterpret_cast<AlertId>(0x1010);
const AlertId kReminderAlert = reinterpret_cast<AlertId>(0x2020);

// Everything around the lifecycle the cases need: the platform timer of the restart, and
// the last notice asked for.
struct Scenario
{
    // The zone's offset, and, when `changeAtMs` is not negative, its own change to
    // `offsetAfter` at that instant, known ahead as a zone's rules are.
    Scenario(int32_t zoneMinutes, int64_t changeAtMs, int32_t offsetAfter)
        : lifecycle(Zoned(clock, zoneMinutes, changeAtMs, offsetAfter), {repair, true, 60, false})
    {
        Take(lifecycle.Start());
        lifecycle.AlertShown(kFirstAlert);
    }

    void Take(const LifecycleActions& actions)
    {
        for (const LifecycleAction& a : actions)
        {
            if (a.kind == Kind::ArmTimer && a.timer == TIMER_RESTART)
                restartDueMs = clock.Ms() + a.periodMs;
            if (a.kind == Kind::ShowNotice)
                notice = a;
            restarted = restarted || a.kind == Kind::Restart;
        }
    }

    // Only time passes: the restart timer fires until the restart comes.
    void UntilRestart()
    {
        for (int tick = 0; tick < 20 && !restarted; ++tick)
        {
            clock.Advance(restartDueMs - clock.Ms());
            Take(lifecycle.Timer(TIMER_RESTART));
        }
    }

    static const CFakeClock& Zoned(CFakeClock& clock, int32_t zone, int64_t changeAtMs, int32_t offsetAfter)
    {
        clock.SetZone(zone);
        if (changeAtMs >= 0)
            clock.SetDaylightChange(changeAtMs, offsetAfter);
        return clock;
    }

    CFakeClock clock;
    CNotifierLifecycle lifecycle;
    int64_t restartDueMs = 0;
    std::optional<LifecycleAction> notice;
    bool restarted = false;
};

std::wstring NoticeText(const LifecycleAction& notice)
{
    return CAlertText(repair, true, notice.localDeadline, false, notice.localNow).Text();
}

} // namespace

TEST(DeadlineInstant, ZoneAndDaylightChangesNeverBringTheRestartSoonerAndShowItsNewLocalTime)
{
    enum class When
    {
        Postponed,    // the user postponed; the change comes before the reminder
        FinalMinutes, // the notice is on screen 3 minutes before the restart
    };
    struct Case
    {
        const char* what;
        int32_t zoneBefore; // minutes east of UTC
        int32_t zoneAfter;
        bool daylightRule; // the zone's own change at the event, else the user picks another zone
        When when;
    };
    const Case cases[] = {
        {"spring forward, postponed", 60, 120, true, When::Postponed},
        {"spring forward, final minutes", 60, 120, true, When::FinalMinutes},
        {"fall back, postponed", 120, 60, true, When::Postponed},
        {"fall back, final minutes", 120, 60, true, When::FinalMinutes},
        {"zone 12 hours east, postponed", 60, 780, false, When::Postponed},
        {"zone 12 hours east, final minutes", 60, 780, false, When::FinalMinutes},
        {"zone 12 hours west, postponed", 60, -660, false, When::Postponed},
        {"zone 12 hours west, final minutes", 60, -660, false, When::FinalMinutes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int64_t eventMs = (c.when == When::Postponed ? 15 : 57) * kMinuteMs;
        // The zone's own rule is known ahead: a deadline after its change is shown in the
        // offset it will have then, from the first notice on.
        Scenario run(c.zoneBefore, c.daylightRule ? eventMs : -1, c.zoneAfter);
        const CDateTime deadline = run.lifecycle.Deadline();
        const CDateTime firstShown = deadline.PlusMinutes(c.daylightRule ? c.zoneAfter : c.zoneBefore);
        ASSERT_TRUE(run.notice);
        EXPECT_EQ(CFakeClock::MsOf(run.notice->localDeadline), CFakeClock::MsOf(firstShown));
        EXPECT_NE(NoticeText(*run.notice).find(firstShown.TimeOfDayText()), std::wstring::npos);

        if (c.when == When::Postponed)
        {
            run.clock.AdvanceMinutes(10);
            run.Take(run.lifecycle.Postponement(kFirstAlert, 10));
            run.Take(run.lifecycle.AlertClosed(kFirstAlert));
        }
        run.clock.Advance(eventMs - run.clock.Ms());
        if (!c.daylightRule)
            run.clock.SetZone(c.zoneAfter);
        run.Take(run.lifecycle.ClockChanged());
        if (c.when == When::Postponed)
        {
            run.clock.Advance(20 * kMinuteMs - run.clock.Ms());
            run.Take(run.lifecycle.Timer(TIMER_REMINDER));
            run.lifecycle.AlertShown(kReminderAlert);
        }
        else if (!c.daylightRule)
        {
            run.lifecycle.AlertShown(kReminderAlert); // the notice shown anew
        }

        // The notice the user sees last names the same instant in the new local time.
        const CDateTime shown = deadline.PlusMinutes(c.zoneAfter);
        EXPECT_EQ(CFakeClock::MsOf(run.notice->deadline), CFakeClock::MsOf(deadline));
        EXPECT_EQ(CFakeClock::MsOf(run.notice->localDeadline), CFakeClock::MsOf(shown));
        const std::wstring text = NoticeText(*run.notice);
        EXPECT_NE(text.find(shown.TimeOfDayText()), std::wstring::npos)
            << std::string(text.begin(), text.end());
        if (!c.daylightRule)
        {
            EXPECT_EQ(text.find(firstShown.TimeOfDayText()), std::wstring::npos) << "the old local time";
        }

        // The restart comes at the promised instant: not a second sooner, and not moved.
        EXPECT_EQ(CFakeClock::MsOf(run.lifecycle.Deadline()), CFakeClock::MsOf(deadline));
        run.UntilRestart();
        EXPECT_TRUE(run.restarted);
        EXPECT_GE(run.clock.Ms(), 60 * kMinuteMs);
        EXPECT_LT(run.clock.Ms(), 60 * kMinuteMs + 1000);
    }
}
