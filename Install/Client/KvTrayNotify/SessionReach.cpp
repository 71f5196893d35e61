#include "SessionReach.h"

#include "Lifecycle.h"

#include <algorithm>
#include <utility>

namespace
{

constexpr int64_t kMsPerMinute = 60000;

// The switch a first start names for an operation that still runs, and the one that
// reports it completed (a later start's completion).
struct OperationSwitches
{
    OperationCode operation;
    const wchar_t* running;
    const wchar_t* completed;
};

constexpr OperationSwitches kSwitches[] = {
    {install, L"/install", L"/postinstall"},
    {uninstall, L"/uninstall", L"/postuninstall"},
    {upgrade, L"/upgrade", L"/postupgrade"},
    {removepatches, L"/removepatches", L"/postremovepatches"},
    {applypatch, L"/applypatch", L"/postapplypatch"},
    {manage, L"/manage", L"/manage"},
    {repair, L"/repair", L"/repair"},
};

const OperationSwitches& SwitchesOf(OperationCode operation)
{
    for (const OperationSwitches& switches : kSwitches)
    {
        if (switches.operation == operation)
            return switches;
    }
    return kSwitches[0];
}

// The switches every start into a session carries along.
std::wstring Common(const RelayState& state)
{
    std::wstring common;
    if (!state.locale.empty())
        common += L" /locale:" + state.locale;
    if (state.interactive)
        common += L" /interactive";
    return common;
}

std::wstring CompletionCommand(const RelayState& state)
{
    std::wstring command = SwitchesOf(state.operation).completed;
    if (state.msToDeadline >= 0)
        command += L" /timeout:" + std::to_wstring(SessionNoticeMinutes(state.msToDeadline));
    return command + Common(state);
}

} // namespace

Reach PlanReach(const SessionFacts& facts)
{
    if (facts.visible)
        return Reach::Here;
    return facts.mayReachSessions ? Reach::ThroughSessions : Reach::NoOne;
}

int32_t SessionNoticeMinutes(int64_t msToDeadline)
{
    const int64_t minutes = (std::max<int64_t>(msToDeadline, 0) + kMsPerMinute - 1) / kMsPerMinute;
    return static_cast<int32_t>(std::clamp<int64_t>(minutes, kRestartMarginMinutes, kMaxTimeoutMinutes));
}

std::vector<std::wstring> FirstStartCommands(const RelayState& state)
{
    const OperationSwitches& switches = SwitchesOf(state.operation);
    // An installation or removal started as completed waits for its completion before
    // it counts down: such a session gets the running operation, then its completion.
    if (!state.completed || state.operation == install || state.operation == uninstall)
    {
        std::vector<std::wstring> commands{std::wstring(switches.running) + Common(state)};
        if (state.completed)
            commands.push_back(CompletionCommand(state));
        return commands;
    }
    std::wstring first = switches.completed;
    if (state.msToDeadline >= 0)
        first += L" /timeout:" + std::to_wstring(SessionNoticeMinutes(state.msToDeadline));
    return {first + Common(state)};
}

RelayState CSessionRelay::SessionsView(const RelayState& state) const
{
    RelayState view = state;
    if (m_held && view.msToDeadline >= 0)
        view.msToDeadline =
            std::max<int64_t>(view.msToDeadline - kSessionStartSlackMinutes * kMsPerMinute, 0);
    return view;
}

RelayPlan CSessionRelay::Held(RelayPlan plan, const RelayState& sessions)
{
    if (plan.starts.empty() || !sessions.completed || sessions.msToDeadline < 0)
        return plan;
    plan.holdRestartMinutes = SessionNoticeMinutes(sessions.msToDeadline) + kSessionStartSlackMinutes;
    m_held = true;
    return plan;
}

RelayPlan CSessionRelay::SessionsSeen(const std::vector<UserSession>& sessions, const RelayState& state)
{
    // A session gone from the list was logged off: its notifier went with it.
    std::erase_if(m_reached, [&sessions](DWORD reached) {
        return std::none_of(sessions.begin(), sessions.end(),
                            [reached](const UserSession& session) { return session.id == reached; });
    });
    RelayPlan plan;
    for (const UserSession& session : sessions)
    {
        // A disconnected session waits until its user comes back and can see.
        if (!session.active || std::find(m_reached.begin(), m_reached.end(), session.id) != m_reached.end())
            continue;
        m_reached.push_back(session.id);
        plan.starts.push_back(SessionStart{session.id, FirstStartCommands(SessionsView(state)), true});
    }
    return Held(std::move(plan), SessionsView(state));
}

RelayPlan CSessionRelay::Completed(const RelayState& state)
{
    // A completion starts the own countdown afresh: nothing of it is held yet.
    m_held = false;
    RelayPlan plan;
    for (DWORD session : m_reached)
        plan.starts.push_back(SessionStart{session, {CompletionCommand(state)}});
    return Held(std::move(plan), state);
}

RelayPlan CSessionRelay::Quitting() const
{
    RelayPlan plan;
    for (DWORD session : m_reached)
        plan.starts.push_back(SessionStart{session, {L"/quit"}});
    return plan;
}

void CSessionRelay::StartFailed(DWORD session)
{
    std::erase(m_reached, session);
}
