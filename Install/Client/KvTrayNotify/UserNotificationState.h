// The platform's answer to whether the user can take a notice now.
#pragma once
#include "Lifecycle.h"

#include <windows.h>

#include <shellapi.h>

// The states that keep notices waiting: a full-screen program (Direct3D or another
// busy one) or a presentation.
bool KeepsNoticesWaiting(QUERY_USER_NOTIFICATION_STATE state);

// Asks the shell each time. A shell that cannot tell keeps nothing waiting: a notice
// over a presentation is better than a restart notice nobody sees.
class CShellUserNotificationState : public IUserNotificationState
{
  public:
    bool UserBusy() const override;
};
