#include "SessionFacts.h"

#include "KvTrace.h"

#include <userenv.h>
#include <wtsapi32.h>

#include <span>

namespace
{

// The station every interactive session shows, and its ordinary desktop.
constexpr wchar_t kVisibleDesktop[] = L"winsta0\\default";
constexpr wchar_t kOrdinaryDesktopName[] = L"Default";

bool StationVisible()
{
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// A desktop of its own in the visible station (a secure desktop, one a program made)
// is not on screen either.
bool OnOrdinaryDesktop()
{
    wchar_t name[64] = {};
    HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
    if (!desktop ||
        !GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof(name) - sizeof(wchar_t), nullptr))
        return false;
    return CompareStringOrdinal(name, -1, kOrdinaryDesktopName, -1, TRUE) == CSTR_EQUAL;
}

// Only SYSTEM may take a session user's token and start a program with it.
bool RunsAsSystem()
{
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof(sid);
    BOOL member = FALSE;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size))
        return false;
    return CheckTokenMembership(nullptr, sid, &member) && member;
}

bool HasUser(DWORD session)
{
    wchar_t* user = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &user, &bytes))
        return false;
    const KvBase::CWtsMemory owner(user);
    return user && user[0] != L'\0';
}

DWORD OwnSession()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

} // namespace

std::vector<UserSession> ReadUserSessions()
{
    std::vector<UserSession> sessions;
    WTS_SESSION_INFOW* list = nullptr;
    DWORD listed = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &list, &listed))
        return sessions;
    const KvBase::CWtsMemory owner(list);
    for (const WTS_SESSION_INFOW& session : std::span(list, listed))
    {
        if (session.State != WTSActive && session.State != WTSDisconnected)
            continue;
        if (HasUser(session.SessionId))
            sessions.push_back(UserSession{session.SessionId, session.State == WTSActive});
    }
    return sessions;
}

SessionFacts ReadSessionFacts()
{
    SessionFacts facts;
    facts.ownSession = OwnSession();
    // Nobody sits in front of session 0: services' windows there are never on a screen,
    // even on its interactive station.
    facts.visible = facts.ownSession != 0 && StationVisible() && OnOrdinaryDesktop();
    facts.mayReachSessions = RunsAsSystem();
    // Only a start that cannot be seen needs to know who else could see.
    if (!facts.visible)
        facts.userSessions = ReadUserSessions();
    return facts;
}

uint32_t StartInSession(DWORD session, const std::wstring& commandLine, KvBase::CKernelHandle& process)
{
    TraceStreamScope scope;
    TraceLineText& trace = scope.Stream();
    trace << L"StartInSession" << L" { " << session << L" ";
    KvBase::CTokenHandle token;
    if (!WTSQueryUserToken(session, token.Put()))
    {
        const DWORD error = GetLastError();
        trace << L"WTSQueryUserToken error " << error;
        return error != ERROR_SUCCESS ? error : ERROR_NO_TOKEN;
    }
    void* environment = nullptr;
    if (!CreateEnvironmentBlock(&environment, token.Get(), FALSE))
    {
        const DWORD error = GetLastError();
        trace << L"CreateEnvironmentBlock error " << error;
        return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
    std::wstring line = commandLine; // CreateProcessAsUserW may write into it
    std::wstring desktop = kVisibleDesktop;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION started{};
    const BOOL created =
        CreateProcessAsUserW(token.Get(), nullptr, line.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, environment, nullptr, &startup, &started);
    const DWORD error = created ? ERROR_SUCCESS : GetLastError();
    DestroyEnvironmentBlock(environment);
    if (!created)
    {
        trace << L"CreateProcessAsUser error " << error;
        return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
    KvBase::CKernelHandle thread(started.hThread);
    process.Reset(started.hProcess);
    trace << L"process " << started.dwProcessId;
    return ERROR_SUCCESS;
}
