#include "RestartAndSessions.h"

#include "KvHandle.h"
#include "KvTrace.h"

#include <span>

namespace
{

// The token stays open for the rest of the process: the privilege it carries must
// outlive the restart request. A later call replaces it and closes the old one.
KvBase::CTokenHandle g_shutdownToken;
TOKEN_PRIVILEGES g_shutdownPrivilege{};

// The code is taken as an argument, so it is read before any text is streamed: streaming
// may allocate, and anything it calls may change the thread's last error.
void TraceError(TraceLineText& trace, const wchar_t* text, DWORD error)
{
    trace << text << error;
}

void EnableShutdownPrivilege(TraceLineText& trace)
{
    OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, g_shutdownToken.Put());
    g_shutdownPrivilege.PrivilegeCount = 1;
    g_shutdownPrivilege.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &g_shutdownPrivilege.Privileges[0].Luid);
    if (!AdjustTokenPrivileges(g_shutdownToken.Get(), FALSE, &g_shutdownPrivilege, 0, nullptr, nullptr))
        TraceError(trace, L"AdjustTokenPrivileges error ", GetLastError());
}

void RestartNative()
{
    using ZwShutdownSystemFn = LONG(NTAPI*)(int action);
    constexpr int shutdownReboot = 1;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        ntdll = LoadLibraryW(L"ntdll.dll");
    if (!ntdll)
        return;
    auto shutdown = reinterpret_cast<ZwShutdownSystemFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "ZwShutdownSystem")));
    if (shutdown)
        shutdown(shutdownReboot);
}

// 0 when Windows took the request; the last error when both ways were refused.
DWORD RestartDocumented(TraceLineText& trace)
{
    wchar_t message[] = L"Installer";
    if (InitiateSystemShutdownExW(nullptr, message, 0, TRUE, TRUE, kInstallRestartReason))
        return ERROR_SUCCESS;
    TraceError(trace, L"InitiateSystemShutdown error ", GetLastError());
    if (ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT | EWX_FORCE, kInstallRestartReason))
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    TraceError(trace, L"ExitWindowsEx error ", error);
    // A refusal without a code is still a refusal.
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

} // namespace

bool IsInteractiveSession(DWORD sessionId, WTS_CONNECTSTATE_CLASS state)
{
    return state == WTSActive || (state == WTSDisconnected && sessionId > 0);
}

uint32_t GetInteractiveUsersCount()
{
    TraceStreamScope scope;
    TraceLineText& trace = scope.Stream();
    trace << L"GetInteractiveUsersCount" << L" { ";
    uint32_t count = 0;
    WTS_SESSION_INFOW* list = nullptr;
    DWORD listed = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &list, &listed))
    {
        TraceError(trace, L"WTSEnumerateSessions returned ", GetLastError());
        return count;
    }
    const KvBase::CWtsMemory owner(list);
    trace << L"WTSEnumerateSessions returned " << listed << L" sessions:";
    for (const WTS_SESSION_INFOW& session : std::span(list, listed))
    {
        trace << L"(Id:" << session.SessionId << L"Name:["
              << (session.pWinStationName ? session.pWinStationName : L"") << L"] State : "
              << static_cast<int>(session.State) << L")";
        if (IsInteractiveSession(session.SessionId, session.State))
            ++count;
    }
    return count;
}

uint32_t RestartOs(uint32_t flags)
{
    TraceStreamScope scope;
    TraceLineText& trace = scope.Stream();
    trace << L"RestartOs" << L" { " << L" " << flags << L" ";
    if (flags & RESTART_SUPPRESS)
        return ERROR_FUNCTION_NOT_CALLED;
    if ((flags & RESTART_ONLY_WITHOUT_USERS) && GetInteractiveUsersCount() != 0)
        return ERROR_FUNCTION_NOT_CALLED;
    EnableShutdownPrivilege(trace);
    if (flags & RESTART_NATIVE)
    {
        RestartNative();
        return ERROR_SUCCESS;
    }
    return RestartDocumented(trace);
}
