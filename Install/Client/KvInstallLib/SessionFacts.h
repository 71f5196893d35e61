// Where this process runs and who could see what it shows: the platform facts the
// notifier decides from, read in one place, and the one way it reaches another session.
#pragma once
#include <windows.h>

#include "KvHandle.h"

#include <cstdint>
#include <string>
#include <vector>

// A session a user is logged on to: connected (someone may sit in front of it) or
// disconnected (nobody sees it until its user comes back).
struct UserSession
{
    DWORD id = 0;
    bool active = false;
    bool operator==(const UserSession&) const = default;
};

struct SessionFacts
{
    // This process's window station is the one shown on a screen, its desktop that
    // station's ordinary one, and its session not the services' session 0: what it shows
    // can be seen.
    bool visible = true;
    DWORD ownSession = 0;
    // The process may start programs in other sessions as their users (SYSTEM).
    bool mayReachSessions = false;
    std::vector<UserSession> userSessions;
};

// Reads every fact; what cannot be read counts as the answer that shows least: a
// station whose flags cannot be read is not visible, a token that cannot be asked
// reaches no session, an unreadable session list has no users.
SessionFacts ReadSessionFacts();

// The sessions users are logged on to, in the order Windows lists them.
std::vector<UserSession> ReadUserSessions();

// Starts `commandLine` in `session` as its user, on that session's visible desktop
// (winsta0\default) with the user's environment. 0 and the started process, or the
// error that stopped it (no token for the session, no environment, no process);
// traced either way.
uint32_t StartInSession(DWORD session, const std::wstring& commandLine, KvBase::CKernelHandle& process);
