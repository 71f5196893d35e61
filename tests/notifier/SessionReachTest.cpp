// Who can see the notifier, and what the notifier of a hidden station starts in the
// users' sessions, as plain decisions over session facts.
#include "SessionReach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr int64_t kMinuteMs = 60000;

RelayState Counting(int64_t msToDeadline, OperationCode operation = install)
{
    RelayState state;
    state.operation = operation;
    state.completed = true;
    state.msToDeadline = msToDeadline;
    return state;
}

RelayState Running(OperationCode operation = install)
{
    RelayState state;
    state.operation = operation;
    return state;
}

std::vector<DWORD> SessionsOf(const RelayPlan& plan)
{
    std::vector<DWORD> sessions;
    for (const SessionStart& start : plan.starts)
        sessions.push_back(start.session);
    return sessions;
}

} // namespace

TEST(SessionReach, OnlyAHiddenStationWithoutTheRightToReachSessionsReachesNoOne)
{
    struct Case
    {
        const char* what;
        bool visible;
        bool mayReach;
        Reach expected;
    };
    const Case cases[] = {
        {"the user's own visible desktop", true, false, Reach::Here},
        {"visible, as SYSTEM: still shown here", true, true, Reach::Here},
        {"hidden station as SYSTEM", false, true, Reach::ThroughSessions},
        {"hidden station as a service account", false, false, Reach::NoOne},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SessionFacts facts;
        facts.visible = c.visible;
        facts.mayReachSessions = c.mayReach;
        facts.userSessions = {{1, true}};
        EXPECT_EQ(PlanReach(facts), c.expected);
    }
}

TEST(SessionReach, SessionNoticesNameTheTimeLeftRoundedUpAndNeverLessThanTheFinalMargin)
{
    EXPECT_EQ(SessionNoticeMinutes(15 * kMinuteMs), 15);
    EXPECT_EQ(SessionNoticeMinutes(15 * kMinuteMs - 1), 15);
    EXPECT_EQ(SessionNoticeMinutes(15 * kMinuteMs + 1), 16);
    EXPECT_EQ(SessionNoticeMinutes(2 * kMinuteMs), 5);
    EXPECT_EQ(SessionNoticeMinutes(0), 5);
    EXPECT_EQ(SessionNoticeMinutes(-kMinuteMs), 5);
    EXPECT_EQ(SessionNoticeMinutes(int64_t{1} << 50), 43200);
}

TEST(SessionReach, ASessionGetsTheNotifierShowingWhatIsTrueNow)
{
    struct Case
    {
        const char* what;
        RelayState state;
        std::vector<std::wstring> expected;
    };
    RelayState russian = Counting(20 * kMinuteMs, repair);
    russian.locale = L"ru-RU";
    russian.interactive = true;
    const Case cases[] = {
        {"installation running", Running(), {L"/install"}},
        {"removal running", Running(uninstall), {L"/uninstall"}},
        // A first start as completed installation would not count down: running, then completed.
        {"installation completed, counting down",
         Counting(12 * kMinuteMs),
         {L"/install", L"/postinstall /timeout:12"}},
        {"removal completed, two minutes left",
         Counting(2 * kMinuteMs, uninstall),
         {L"/uninstall", L"/postuninstall /timeout:5"}},
        {"upgrade completed without a restart", Counting(-1, upgrade), {L"/postupgrade"}},
        {"repair counting down, locale and interactive kept",
         russian,
         {L"/repair /timeout:20 /locale:ru-RU /interactive"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FirstStartCommands(c.state), c.expected);
    }
}

TEST(SessionReach, EveryConnectedUserGetsOneNotifierAndADisconnectedOneWhenTheyComeBack)
{
    CSessionRelay relay;
    // A terminal server: two users connected, one disconnected.
    RelayPlan plan = relay.SessionsSeen({{2, true}, {3, false}, {5, true}}, Counting(30 * kMinuteMs));
    EXPECT_EQ(SessionsOf(plan), (std::vector<DWORD>{2, 5}));
    EXPECT_EQ(plan.starts[0].commands, (std::vector<std::wstring>{L"/install", L"/postinstall /timeout:30"}));
    // The first start there becomes the session's notifier; the rest hand over to it.
    EXPECT_TRUE(plan.starts[0].firstRunsOn);
    EXPECT_EQ(plan.holdRestartMinutes, 31);
    EXPECT_TRUE(relay.ReachedAnyone());

    // Looking again changes nothing. The own restart now waits the slack beyond the
    // sessions' time: the disconnected user's return brings the time the others were
    // told, not the own one.
    EXPECT_TRUE(
        relay.SessionsSeen({{2, true}, {3, false}, {5, true}}, Counting(31 * kMinuteMs)).starts.empty());
    plan = relay.SessionsSeen({{2, true}, {3, true}, {5, true}}, Counting(21 * kMinuteMs));
    EXPECT_EQ(SessionsOf(plan), (std::vector<DWORD>{3}));
    EXPECT_EQ(plan.starts[0].commands.back(), L"/postinstall /timeout:20");
    EXPECT_EQ(plan.holdRestartMinutes, 21);
    // Never less than the final minutes.
    EXPECT_EQ(relay.SessionsSeen({{2, true}, {3, true}, {5, true}, {8, true}}, Counting(3 * kMinuteMs))
                  .starts[0]
                  .commands.back(),
              L"/postinstall /timeout:5");

    // A reached user who disconnects keeps their notifier: nothing new when they return.
    EXPECT_TRUE(relay.SessionsSeen({{2, false}, {3, true}, {5, true}}, Counting(kMinuteMs)).starts.empty());
    EXPECT_TRUE(relay.SessionsSeen({{2, true}, {3, true}, {5, true}}, Counting(kMinuteMs)).starts.empty());

    // A user who logged off and on again has a new session without our notifier.
    EXPECT_TRUE(relay.SessionsSeen({{3, true}, {5, true}}, Counting(kMinuteMs)).starts.empty());
    EXPECT_EQ(SessionsOf(relay.SessionsSeen({{2, true}, {3, true}, {5, true}}, Counting(kMinuteMs))),
              (std::vector<DWORD>{2}));
}

TEST(SessionReach, NobodyLoggedOnReachesNoOneAndHoldsNothing)
{
    CSessionRelay relay;
    for (const std::vector<UserSession>& sessions :
         {std::vector<UserSession>{}, std::vector<UserSession>{{4, false}}})
    {
        const RelayPlan plan = relay.SessionsSeen(sessions, Counting(kMinuteMs));
        EXPECT_TRUE(plan.starts.empty());
        EXPECT_EQ(plan.holdRestartMinutes, 0);
    }
    EXPECT_FALSE(relay.ReachedAnyone());
    // An operation still running holds no restart either.
    EXPECT_EQ(relay.SessionsSeen({{1, true}}, Running()).holdRestartMinutes, 0);
}

TEST(SessionReach, AFailedStartIsTriedAgainAtTheNextLook)
{
    CSessionRelay relay;
    EXPECT_EQ(SessionsOf(relay.SessionsSeen({{1, true}, {2, true}}, Running())), (std::vector<DWORD>{1, 2}));
    relay.StartFailed(1);
    EXPECT_TRUE(relay.ReachedAnyone());
    relay.StartFailed(2);
    EXPECT_FALSE(relay.ReachedAnyone());
    EXPECT_EQ(SessionsOf(relay.SessionsSeen({{1, true}, {2, true}}, Running())), (std::vector<DWORD>{1, 2}));
}

TEST(SessionReach, CompletionAndQuitReachEverySessionReached)
{
    CSessionRelay relay;
    EXPECT_TRUE(relay.Completed(Counting(10 * kMinuteMs)).starts.empty());
    EXPECT_TRUE(relay.Quitting().starts.empty());
    relay.SessionsSeen({{1, true}, {2, false}, {7, true}}, Running());

    const RelayPlan completed = relay.Completed(Counting(15 * kMinuteMs));
    EXPECT_EQ(SessionsOf(completed), (std::vector<DWORD>{1, 7}));
    EXPECT_EQ(completed.starts[1].commands, (std::vector<std::wstring>{L"/postinstall /timeout:15"}));
    EXPECT_EQ(completed.holdRestartMinutes, 16);
    // A session reached after it hears the same time the others were told.
    const RelayPlan late = relay.SessionsSeen({{1, true}, {2, true}, {7, true}}, Counting(16 * kMinuteMs));
    EXPECT_EQ(late.starts[0].commands.back(), L"/postinstall /timeout:15");
    // A second completion starts the countdown afresh, with nothing held.
    EXPECT_EQ(relay.Completed(Counting(10 * kMinuteMs)).starts[0].commands.back(),
              L"/postinstall /timeout:10");

    const RelayPlan quitting = relay.Quitting();
    EXPECT_EQ(SessionsOf(quitting), (std::vector<DWORD>{1, 7, 2}));
    EXPECT_EQ(quitting.starts[0].commands, (std::vector<std::wstring>{L"/quit"}));
    EXPECT_FALSE(quitting.starts[0].firstRunsOn);
    EXPECT_FALSE(completed.starts[0].firstRunsOn);
}
