// Restart and session count with the platform's answers chosen by the test:
// Wine has no sessions and never refuses a shutdown, and a real restart must
// never happen here. Every case replaces both shutdown functions.
#include "RegistryPaths.h"
#include "RestartAndSessions.h"

#include "CreatedRegistryKey.h"
#include "IatPatch.h"
#include "Lines.h"
#include "RestartTrace.h"
#include "TempFolder.h"
#include "KvTrace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using ::testing::ElementsAre;

// The tests create this key new in SetUp and delete it in TearDown.
constexpr const wchar_t* kTraceKey = KvBase::kTraceKeyPath;

// What the replaced platform functions answer and what they were asked.
struct Platform
{
    // The fake enumeration hands out this vector's own storage, so it must stay unchanged until
    // the freed pointer is compared.
    std::vector<WTS_SESSION_INFOW> sessions;
    // When nonzero, enumeration fails and leaves this code as the last error.
    DWORD enumerateError = 0;
    // Only the last pointer passed to WTSFreeMemory is kept, and nothing is freed.
    void* freedList = nullptr;

    DWORD adjustError = 0;
    // Counts only opens that ask for TOKEN_ADJUST_PRIVILEGES.
    int tokenOpens = 0;
    // Holds a copy of the header and the first privilege entry, which is all that TOKEN_PRIVILEGES
    // holds.
    TOKEN_PRIVILEGES adjusted{};
    // Defaults of TRUE and 99 differ from what a correct call passes, so a call that never
    // happened shows up.
    BOOL disableAll = TRUE;
    DWORD bufferLength = 99;

    DWORD initiateError = 0;
    int initiateCalls = 0;
    std::wstring message;
    // 99 differs from the expected 0 for the same reason.
    DWORD timeout = 99;
    BOOL force = FALSE;
    BOOL reboot = FALSE;
    DWORD reason = 0;
    // A marker text, so that a call passing a null machine is told apart from no call.
    const wchar_t* machine = L"not called";

    DWORD exitError = 0;
    int exitCalls = 0;
    UINT exitFlags = 0;
    DWORD exitReason = 0;

    int nativeCalls = 0;
    // -1 shows that the native call was never made.
    int nativeAction = -1;
    int nativeLookups = 0;
};

// The fakes are plain functions with no context, so they read and write this global. SetUp resets
// it for each test.
Platform g_platform;
void* g_realOpenProcessToken = nullptr;
void* g_realGetProcAddress = nullptr;

// No copy is made: the list is the pointer to g_platform.sessions itself.
BOOL WINAPI FakeEnumerateSessions(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOW* list, DWORD* count)
{
    if (g_platform.enumerateError)
    {
        SetLastError(g_platform.enumerateError);
        return FALSE;
    }
    *list = g_platform.sessions.data();
    *count = static_cast<DWORD>(g_platform.sessions.size());
    return TRUE;
}

void WINAPI FakeFreeMemory(void* memory)
{
    g_platform.freedList = memory;
}

// Passes every open through to the real function, so the token that comes back is real.
BOOL WINAPI FakeOpenProcessToken(HANDLE process, DWORD access, HANDLE* token)
{
    // Only the restart's own opens count: the trace reads the user of the token too (to
    // tell the owner of its log), for a query only.
    if (access & TOKEN_ADJUST_PRIVILEGES)
        ++g_platform.tokenOpens;
    return reinterpret_cast<decltype(&OpenProcessToken)>(g_realOpenProcessToken)(process, access, token);
}

// The last error is set on success as well, so code that reads it after a successful adjustment
// sees 0.
BOOL WINAPI FakeAdjustTokenPrivileges(HANDLE, BOOL disableAll, PTOKEN_PRIVILEGES privileges,
                                      DWORD bufferLength, PTOKEN_PRIVILEGES, PDWORD)
{
    g_platform.disableAll = disableAll;
    g_platform.adjusted = *privileges;
    g_platform.bufferLength = bufferLength;
    SetLastError(g_platform.adjustError);
    return g_platform.adjustError == 0;
}

// The message is copied into a wstring because the pointer is only valid during the call, and a
// null message becomes empty.
BOOL WINAPI FakeInitiateShutdown(LPWSTR machine, LPWSTR message, DWORD timeout, BOOL force, BOOL reboot,
                                 DWORD reason)
{
    ++g_platform.initiateCalls;
    g_platform.machine = machine;
    g_platform.message = message ? message : L"";
    g_platform.timeout = timeout;
    g_platform.force = force;
    g_platform.reboot = reboot;
    g_platform.reason = reason;
    SetLastError(g_platform.initiateError);
    return g_platform.initiateError == 0;
}

BOOL WINAPI FakeExitWindows(UINT flags, DWORD reason)
{
    ++g_platform.exitCalls;
    g_platform.exitFlags = flags;
    g_platform.exitReason = reason;
    SetLastError(g_platform.exitError);
    return g_platform.exitError == 0;
}

// Records the call and returns 0 without shutting anything down.
LONG NTAPI FakeZwShutdownSystem(int action)
{
    ++g_platform.nativeCalls;
    g_platform.nativeAction = action;
    return 0;
}

// A name whose high word is zero is an ordinal, not a string, so it is never read. Only the name
// ZwShutdownSystem is redirected, and every other lookup goes to the real function.
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name)
{
    if (HIWORD(reinterpret_cast<uintptr_t>(name)) && std::string(name) == "ZwShutdownSystem")
    {
        ++g_platform.nativeLookups;
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeZwShutdownSystem));
    }
    return reinterpret_cast<decltype(&GetProcAddress)>(g_realGetProcAddress)(module, name);
}

WTS_SESSION_INFOW Session(DWORD id, const wchar_t* name, WTS_CONNECTSTATE_CLASS state)
{
    // WTS_SESSION_INFOW holds a non-const pointer. Nothing in this file writes through it.
    return WTS_SESSION_INFOW{id, const_cast<wchar_t*>(name), state};
}

// A planned restart for an application's installation (major 0x0004, minor 0x0002,
// planned 0x80000000), the way Windows' shutdown log shows it: written out here, so a
// reason composed differently in the product shows.
constexpr DWORD kPlannedInstallationReason = 0x80040002;

// The "KvInstallLib" trace goes to a file of the test's own for every case.
class RestartTest : public ::testing::Test
{
  protected:
    // Members are built before the constructor body runs, so the patches already hold the
    // originals for the pass-through fakes to call.
    RestartTest()
    {
        g_realOpenProcessToken = m_openToken.Original();
        g_realGetProcAddress = m_getProcAddress.Original();
    }

    void SetUp() override
    {
        // Starts each test from the defaults and a new temporary folder.
        g_platform = Platform{};
        m_folder = std::make_unique<KvTest::CTempFolder>();
        m_traceKey = std::make_unique<KvTest::CCreatedRegistryKey>(kTraceKey);
        // Created() being false means the key already existed. Overwriting it would change that
        // configuration, so the test stops here.
        ASSERT_TRUE(m_traceKey->Created()) << "tracing is configured in this prefix already";
        m_traceKey->SetNumber(L"EnableMask", KvBase::Info);
        m_traceKey->SetNumber(L"ParamsMask", KvBase::ParamToFile);
        // The trailing backslash makes TracePath a folder, and the log lands in it as
        // KvInstallLib.log.
        m_traceKey->SetText(L"TracePath", m_folder->Path() + L"\\");
        // Loading the configuration empties the log of the previous case.
        ASSERT_TRUE(KvBase::InstallLibTrace().Reload());
        // Without these two patches a restart call would reach the real shutdown functions.
        ASSERT_TRUE(m_initiate.Active());
        ASSERT_TRUE(m_exit.Active());
    }

    void TearDown() override
    {
        m_traceKey.reset();
        m_folder.reset();
    }

    std::vector<std::string> TraceLines() const
    {
        return KvTest::TraceFileLines(m_folder->File(L"KvInstallLib.log"));
    }

    // All the patches change imports of the test executable itself.
    static HMODULE Self() { return GetModuleHandleW(nullptr); }

    std::unique_ptr<KvTest::CTempFolder> m_folder;
    std::unique_ptr<KvTest::CCreatedRegistryKey> m_traceKey;
    KvTest::ScopedImportPatch m_initiate{Self(), "advapi32.dll", "InitiateSystemShutdownExW",
                                         reinterpret_cast<void*>(&FakeInitiateShutdown)};
    KvTest::ScopedImportPatch m_exit{Self(), "user32.dll", "ExitWindowsEx",
                                     reinterpret_cast<void*>(&FakeExitWindows)};
    KvTest::ScopedImportPatch m_enumerate{Self(), "wtsapi32.dll", "WTSEnumerateSessionsW",
                                          reinterpret_cast<void*>(&FakeEnumerateSessions)};
    KvTest::ScopedImportPatch m_free{Self(), "wtsapi32.dll", "WTSFreeMemory",
                                     reinterpret_cast<void*>(&FakeFreeMemory)};
    KvTest::ScopedImportPatch m_openToken{Self(), "advapi32.dll", "OpenProcessToken",
                                          reinterpret_cast<void*>(&FakeOpenProcessToken)};
    KvTest::ScopedImportPatch m_adjust{Self(), "advapi32.dll", "AdjustTokenPrivileges",
                                       reinterpret_cast<void*>(&FakeAdjustTokenPrivileges)};
    KvTest::ScopedImportPatch m_getProcAddress{Self(), "kernel32.dll", "GetProcAddress",
                                               reinterpret_cast<void*>(&FakeGetProcAddress)};
};

TEST_F(RestartTest, CountsActiveSessionsAndDisconnectedUserSessions)
{
    struct Case
    {
        std::vector<WTS_SESSION_INFOW> sessions;
        uint32_t count;
        const char* line;
    };
    // The traced state is the enum's number: 0 active, 1 connected, 4 disconnected, 5 idle, 6
    // listen. A disconnected session counts in the third case but not in the first, and connected,
    // idle and listening sessions never count.
    const Case cases[] = {
        {{Session(0, L"Services", WTSDisconnected), Session(1, L"Console", WTSActive)},
         1,
         "GetInteractiveUsersCount { WTSEnumerateSessions returned 2 sessions:(Id:0Name:[Services] State : 4)"
         "(Id:1Name:[Console] State : 0)}"},
        {{Session(1, L"RDP-Tcp#0", WTSConnected), Session(3, L"RDP-Tcp#1", WTSIdle)},
         0,
         "GetInteractiveUsersCount { WTSEnumerateSessions returned 2 sessions:(Id:1Name:[RDP-Tcp#0] State : "
         "1)"
         "(Id:3Name:[RDP-Tcp#1] State : 5)}"},
        {{Session(2, L"RDP-Tcp#4", WTSDisconnected), Session(0, L"Console", WTSActive),
          Session(65536, L"", WTSListen)},
         2,
         "GetInteractiveUsersCount { WTSEnumerateSessions returned 3 sessions:(Id:2Name:[RDP-Tcp#4] State : "
         "4)"
         "(Id:0Name:[Console] State : 0)(Id:65536Name:[] State : 6)}"},
        {{}, 0, "GetInteractiveUsersCount { WTSEnumerateSessions returned 0 sessions:}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Each case reloads, which empties the log, so every case sees one line.
        ASSERT_TRUE(KvBase::InstallLibTrace().Reload());
        g_platform.sessions = c.sessions;
        // Cleared so that a case which frees nothing fails the pointer comparison.
        g_platform.freedList = nullptr;
        EXPECT_EQ(GetInteractiveUsersCount(), c.count);
        EXPECT_THAT(TraceLines(), ElementsAre(c.line));
        EXPECT_EQ(g_platform.freedList, static_cast<void*>(g_platform.sessions.data()));
    }
}

// With no list there is nothing to free, and the trace shows the error as the decimal 1722.
TEST_F(RestartTest, UnreadableSessionListCountsNoSession)
{
    g_platform.enumerateError = RPC_S_SERVER_UNAVAILABLE;
    EXPECT_EQ(GetInteractiveUsersCount(), 0u);
    EXPECT_THAT(TraceLines(), ElementsAre("GetInteractiveUsersCount { WTSEnumerateSessions returned 1722}"));
    EXPECT_EQ(g_platform.freedList, nullptr);
}

TEST_F(RestartTest, SuppressedRestartTouchesNothing)
{
    // The traced number is the flags passed, here 3. No token is opened and nothing is called.
    EXPECT_EQ(RestartOs(RESTART_SUPPRESS | RESTART_ONLY_WITHOUT_USERS), ERROR_FUNCTION_NOT_CALLED);
    EXPECT_THAT(TraceLines(), ElementsAre("RestartOs {  3 }"));
    EXPECT_EQ(g_platform.tokenOpens, 0);
    EXPECT_EQ(g_platform.initiateCalls + g_platform.exitCalls + g_platform.nativeCalls, 0);
}

// With an active console session the restart is refused before any privilege work. Once only the
// disconnected services session is left, the count is 0 and the restart goes ahead.
TEST_F(RestartTest, RestartWithoutUsersWaitsForTheLastUser)
{
    g_platform.sessions = {Session(0, L"Services", WTSDisconnected), Session(1, L"Console", WTSActive)};
    EXPECT_EQ(RestartOs(RESTART_ONLY_WITHOUT_USERS), ERROR_FUNCTION_NOT_CALLED);
    EXPECT_EQ(g_platform.tokenOpens, 0);
    EXPECT_EQ(g_platform.initiateCalls, 0);

    // Reloading here makes the trace hold only the second call.
    ASSERT_TRUE(KvBase::InstallLibTrace().Reload());
    g_platform.sessions = {Session(0, L"Services", WTSDisconnected)};
    EXPECT_EQ(RestartOs(RESTART_ONLY_WITHOUT_USERS), 0u);
    EXPECT_THAT(TraceLines(),
                ElementsAre("GetInteractiveUsersCount { WTSEnumerateSessions returned 1 sessions:"
                            "(Id:0Name:[Services] State : 4)}",
                            "RestartOs {  2 }"));
    EXPECT_EQ(g_platform.initiateCalls, 1);
}

TEST_F(RestartTest, RestartAsksWindowsForAPlannedInstallationRestartWithTheInstallerMessage)
{
    EXPECT_EQ(RestartOs(0), 0u);
    // RestartOs(0) traces flags 0, as the line the helper builds.
    EXPECT_THAT(TraceLines(), ElementsAre(KvTest::RestartRequestedBytes()));
    EXPECT_EQ(g_platform.initiateCalls, 1);
    // A null machine is the local machine. The restart is immediate and forced, with the planned
    // installation reason.
    EXPECT_EQ(g_platform.machine, nullptr);
    EXPECT_EQ(g_platform.message, L"Installer");
    EXPECT_EQ(g_platform.timeout, 0u);
    EXPECT_TRUE(g_platform.force);
    EXPECT_TRUE(g_platform.reboot);
    EXPECT_EQ(g_platform.reason, kPlannedInstallationReason);
    EXPECT_EQ(g_platform.exitCalls, 0);
    // The normal path never looks up the native function.
    EXPECT_EQ(g_platform.nativeLookups, 0);

    // The shutdown privilege, enabled and nothing else.
    LUID shutdown{};
    // The real LUID is read here to compare with what the product passed.
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &shutdown));
    EXPECT_EQ(g_platform.tokenOpens, 1);
    EXPECT_FALSE(g_platform.disableAll);
    // A length of 0 means no buffer was asked for to hold the previous state.
    EXPECT_EQ(g_platform.bufferLength, 0u);
    ASSERT_EQ(g_platform.adjusted.PrivilegeCount, 1u);
    EXPECT_EQ(g_platform.adjusted.Privileges[0].Attributes, static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
    EXPECT_EQ(g_platform.adjusted.Privileges[0].Luid.LowPart, shutdown.LowPart);
    EXPECT_EQ(g_platform.adjusted.Privileges[0].Luid.HighPart, shutdown.HighPart);
}

// Both refusals are the caller's failure: the code of the last one comes back, so
// a restart that did not start is never reported as one that did.
TEST_F(RestartTest, RefusalsAreTracedFallBackToAForcedRestartAndReportTheLastError)
{
    struct Case
    {
        DWORD adjustError;
        DWORD initiateError;
        DWORD exitError;
        int exitCalls;
        const char* line;
        uint32_t result;
    };
    // A failed adjustment is traced but does not change the result, and InitiateSystemShutdownEx
    // is still tried. Its refusal falls back to ExitWindowsEx, whose code, or 0, is the result.
    // Traced codes are decimal: 5, 1313, 1314, 1115.
    const Case cases[] = {
        {0, ERROR_ACCESS_DENIED, 0, 1, "RestartOs {  0 InitiateSystemShutdown error 5}", 0},
        {0, ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD, 1,
         "RestartOs {  0 InitiateSystemShutdown error 5ExitWindowsEx error 1314}", ERROR_PRIVILEGE_NOT_HELD},
        {ERROR_NO_SUCH_PRIVILEGE, 0, 0, 0, "RestartOs {  0 AdjustTokenPrivileges error 1313}", 0},
        {ERROR_NO_SUCH_PRIVILEGE, ERROR_SHUTDOWN_IN_PROGRESS, ERROR_SHUTDOWN_IN_PROGRESS, 1,
         "RestartOs {  0 AdjustTokenPrivileges error 1313InitiateSystemShutdown error 1115"
         "ExitWindowsEx error 1115}",
         ERROR_SHUTDOWN_IN_PROGRESS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(KvBase::InstallLibTrace().Reload());
        g_platform.adjustError = c.adjustError;
        g_platform.initiateError = c.initiateError;
        g_platform.exitError = c.exitError;
        // Only the counters are reset. The reason is still checked for each case because every
        // case calls InitiateSystemShutdownEx again.
        g_platform.initiateCalls = g_platform.exitCalls = 0;
        EXPECT_EQ(RestartOs(0), c.result);
        EXPECT_THAT(TraceLines(), ElementsAre(c.line));
        EXPECT_EQ(g_platform.initiateCalls, 1);
        EXPECT_EQ(g_platform.reason, kPlannedInstallationReason);
        EXPECT_EQ(g_platform.exitCalls, c.exitCalls);
        if (c.exitCalls)
        {
            // A reboot that is also a forced shutdown, with the same reason as the first request.
            EXPECT_EQ(g_platform.exitFlags, static_cast<UINT>(EWX_SHUTDOWN | EWX_REBOOT | EWX_FORCE));
            EXPECT_EQ(g_platform.exitReason, kPlannedInstallationReason);
        }
    }
}

// Streaming trace text calls into the C runtime, which may change the thread's last
// error (here its wcslen does): every traced code must be the one the failing call left.
void* g_realWcslen = nullptr;

// Calls the real wcslen, then overwrites the last error, so any code read after text is streamed
// shows as 31 instead of the failing call's code.
size_t __cdecl WcslenThatChangesLastError(const wchar_t* text)
{
    const size_t length = reinterpret_cast<size_t(__cdecl*)(const wchar_t*)>(g_realWcslen)(text);
    SetLastError(ERROR_GEN_FAILURE);
    return length;
}

TEST_F(RestartTest, TracedCodesAreReadBeforeAnyTextIsStreamed)
{
    g_platform.enumerateError = RPC_S_SERVER_UNAVAILABLE;
    g_platform.adjustError = ERROR_NO_SUCH_PRIVILEGE;
    g_platform.initiateError = ERROR_ACCESS_DENIED;
    g_platform.exitError = ERROR_PRIVILEGE_NOT_HELD;
    {
        // Scoped, so the real wcslen is back before TraceLines reads the log.
        KvTest::ScopedImportPatch wcslen(Self(), "msvcrt.dll", "wcslen",
                                         reinterpret_cast<void*>(&WcslenThatChangesLastError));
        ASSERT_TRUE(wcslen.Active());
        g_realWcslen = wcslen.Original();
        // All four platform calls fail. The result is the last one's code, and each traced code
        // must be the one its own call left.
        EXPECT_EQ(RestartOs(RESTART_ONLY_WITHOUT_USERS), static_cast<uint32_t>(ERROR_PRIVILEGE_NOT_HELD));
    }
    EXPECT_THAT(TraceLines(), ElementsAre("GetInteractiveUsersCount { WTSEnumerateSessions returned 1722}",
                                          "RestartOs {  2 AdjustTokenPrivileges error 1313"
                                          "InitiateSystemShutdown error 5ExitWindowsEx error 1314}"));
}

TEST_F(RestartTest, NativeRestartGoesThroughNtdllOnly)
{
    // The flags trace as 4. The native function is asked for the expected action value, and
    // neither the InitiateSystemShutdownEx nor the ExitWindowsEx path is called.
    EXPECT_EQ(RestartOs(RESTART_NATIVE), 0u);
    EXPECT_THAT(TraceLines(), ElementsAre("RestartOs {  4 }"));
    EXPECT_EQ(g_platform.nativeCalls, 1);
    EXPECT_EQ(g_platform.nativeAction, 1);
    EXPECT_EQ(g_platform.initiateCalls + g_platform.exitCalls, 0);
}

} // namespace
