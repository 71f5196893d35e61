// Which of the shell's answers about the user keep notices waiting.
#include "UserNotificationState.h"

#include <gtest/gtest.h>

TEST(UserNotificationState, FullScreenAndPresentationKeepNoticesWaiting)
{
    const std::pair<QUERY_USER_NOTIFICATION_STATE, bool> cases[] = {
        {QUNS_NOT_PRESENT, false},
        {QUNS_BUSY, true},
        {QUNS_RUNNING_D3D_FULL_SCREEN, true},
        {QUNS_PRESENTATION_MODE, true},
        {QUNS_ACCEPTS_NOTIFICATIONS, false},
        {QUNS_QUIET_TIME, false},
        {QUNS_APP, false},
    };
    for (auto [state, waits] : cases)
        EXPECT_EQ(KeepsNoticesWaiting(state), waits) << state;
}

// Under Wine the shell answers that notifications are accepted: nothing waits.
TEST(UserNotificationState, ThePlatformHereAcceptsNotices)
{
    EXPECT_FALSE(CShellUserNotificationState().UserBusy());
}
