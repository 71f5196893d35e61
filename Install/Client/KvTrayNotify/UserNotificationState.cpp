/*
 * Reports the user as busy only for busy, Direct3D full-screen or presentation states; a failed
 * shell query counts as not busy.
 */
#include "UserNotificationState.h"

bool KeepsNoticesWaiting(QUERY_USER_NOTIFICATION_STATE state)
{
    return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE;
}

bool CShellUserNotificationState::UserBusy() const
{
    QUERY_USER_NOTIFICATION_STATE state{};
    return SUCCEEDED(SHQueryUserNotificationState(&state)) && KeepsNoticesWaiting(state);
}
