// Who can see the notifier, and how its notices reach them when it runs where no one
// can: started by a deployment service in its own hidden window station. Plain
// decisions over the platform's session facts; the entry point and the main window
// carry them out.
//
// The promise kept here: no restart is ever asked for by a notifier that can neither
// be seen nor reach a person who could see it, and every user who logs on or comes
// back to a session before the restart gets the notice there, with at least the
// final minutes' margin before the computer restarts.
#pragma once
#include <windows.h>

#include "NotifierValues.h"
#include "SessionFacts.h"

#include <cstdint>
#include <string>
#include <vector>

// The exit code of a start that can neither be seen nor reach anyone who could see it
// (a service account without the right to start programs in users' sessions, or every
// such start refused). Such a start never asks for a restart.
constexpr uint32_t KV_EXIT_NO_ONE_CAN_SEE = 0xA0000101;

// How often the notifier of a hidden station looks at the sessions again, beside the
// session-change notifications it asks Windows for.
constexpr uint32_t kSessionLookPeriodMs = 10000;
// A session's notifier starts its countdown a moment after ours asked for it: our own
// restart waits this much beyond the time the sessions' notices name.
constexpr int32_t kSessionStartSlackMinutes = 1;

enum class Reach
{
    Here,            // a person can see this process's notices: the ordinary start
    ThroughSessions, // hidden, but may start the notifier in users' sessions
    NoOne,           // hidden, and nobody can be reached from here
};

Reach PlanReach(const SessionFacts& facts);

// What the notifier of a hidden station has to tell the users' sessions.
struct RelayState
{
    OperationCode operation = install;
    bool completed = false;
    // Milliseconds to the restart; negative for none.
    int64_t msToDeadline = -1;
    bool interactive = false;
    // The locale the notifier was started with; empty when it read the product's.
    std::wstring locale;
};

// The command lines (arguments only) started in one session, in order: a later one is
// started once the earlier one's notifier waits for input. A start that hands its command
// over to the session's notifier ends at once, and its exit code is that start's outcome;
// a first start into a session becomes the session's notifier and runs on.
struct SessionStart
{
    DWORD session = 0;
    std::vector<std::wstring> commands;
    // The first command becomes the session's notifier: nothing waits for its end.
    bool firstRunsOn = false;
    bool operator==(const SessionStart&) const = default;
};

// How long the notifier of a hidden station waits for a start that hands over to end.
constexpr uint32_t kHandOverEndMs = 20000;

struct RelayPlan
{
    std::vector<SessionStart> starts;
    // The own restart waits at least this many minutes from now (0: no change): the
    // sessions' notices name a time, and the own restart comes after it.
    int32_t holdRestartMinutes = 0;
};

// Minutes a session's restart notice names: the time left, rounded up, never less than
// the final minutes' margin.
int32_t SessionNoticeMinutes(int64_t msToDeadline);

// What the notifier of a hidden station relays to the users' sessions. It remembers
// the sessions it has started a notifier in; a session whose user logged off is
// forgotten, one that is only disconnected is kept (its notifier still runs there).
class CSessionRelay
{
  public:
    // The sessions as they are now: each connected one without our notifier gets it,
    // showing `state`.
    RelayPlan SessionsSeen(const std::vector<UserSession>& sessions, const RelayState& state);
    // The operation completed (its countdown starts afresh): every session reached hears it.
    RelayPlan Completed(const RelayState& state);
    // The notifier ends: every session reached is told to end too.
    RelayPlan Quitting() const;
    // A start into `session` failed: it is tried again at the next look.
    void StartFailed(DWORD session);

    bool ReachedAnyone() const { return !m_reached.empty(); }

  private:
    // The sessions' time: the own deadline, less the slack once it was held for them.
    RelayState SessionsView(const RelayState& state) const;
    RelayPlan Held(RelayPlan plan, const RelayState& sessions);

    std::vector<DWORD> m_reached;
    bool m_held = false;
};

// The arguments that make a session's notifier show `state`, as the first start there.
std::vector<std::wstring> FirstStartCommands(const RelayState& state);
