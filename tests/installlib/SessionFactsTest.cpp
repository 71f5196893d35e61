// The platform facts of where the notifier runs and who could see it, and its start in a
// user's session, with the platform's answers chosen by the test: Wine has one session,
// no SYSTEM account and no user tokens.
#include "SessionFacts.h"

#include "IatPatch.h"

#include <userenv.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// One row of the fake session list: the id and connection state that WTSEnumerateSessionsW
// reports, and the user name that WTSQuerySessionInformationW returns for that id. An empty name
// is a session without a user; the expectations below keep no such session.
struct ListedSession
{
    DWORD id;
    WTS_CONNECTSTATE_CLASS state;
    const wchar_t* user;
};

// Every answer the fakes give and every argument they record, in one place. It is reset to these
// defaults before each test and each table case, so an unset field means a non-SYSTEM caller on a
// visible "Default" desktop in session 1.
struct Platform
{
    bool stationFlagsReadable = true;
    DWORD stationFlags = WSF_VISIBLE;
    std::wstring desktop = L"Default";
    bool system = false;
    DWORD ownSession = 1;
    std::vector<ListedSession> sessions;
    DWORD enumerateError = 0;
    // Counts calls to the enumeration fake, so a test can check that a visible start never lists
    // the other sessions.
    int enumerations = 0;

    DWORD tokenError = 0;
    // Makes WTSQueryUserToken fail with last error 0, since tokenError stays 0 in that case; the
    // refusal table expects StartInSession to report ERROR_NO_TOKEN then.
    bool tokenErrorCodeless = false;
    // Records the session the token was asked for. The default 99 is in no listing, so a start
    // that never asked is easy to tell apart.
    DWORD tokenSession = 99;
    HANDLE token = nullptr;
    DWORD environmentError = 0;
    // Counts DestroyEnvironmentBlock calls; the tests expect exactly one after a process started
    // or a process refused.
    int environmentsDestroyed = 0;
    DWORD processError = 0;
    int processStarts = 0;
    HANDLE processToken = nullptr;
    std::wstring commandLine;
    std::wstring desktopAsked;
    DWORD creationFlags = 0;
    void* environment = nullptr;
};

// Global state, because the fakes are plain function pointers patched into the import table and
// have no other way to reach the test's settings.
Platform g;
// A static block that CreateEnvironmentBlock hands out; the start test compares its address with
// the environment that CreateProcessAsUserW received.
wchar_t g_environmentBlock[] = L"A=1\0\0";
// Storage for the listing handed out by the enumeration fake. It must outlive the call because the
// caller reads it afterwards, and FakeFreeMemory does nothing. Each enumeration rebuilds it.
std::vector<WTS_SESSION_INFOW> g_listed;

// Answers UOI_FLAGS with the station flags and UOI_NAME with the desktop name. Any other index
// fails, and `needed` is always 0.
BOOL WINAPI FakeGetUserObjectInformation(HANDLE, int index, void* info, DWORD length, DWORD* needed)
{
    if (needed)
        *needed = 0;
    if (index == UOI_FLAGS)
    {
        // An unreadable station and a buffer too small for the flags both fail with
        // ERROR_ACCESS_DENIED; the "station flags unreadable" case drives the first.
        if (!g.stationFlagsReadable || length < sizeof(USEROBJECTFLAGS))
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        USEROBJECTFLAGS flags{};
        flags.dwFlags = g.stationFlags;
        *static_cast<USEROBJECTFLAGS*>(info) = flags;
        return TRUE;
    }
    if (index == UOI_NAME)
    {
        // The name with its terminator: "Default" is 7 characters plus 1, times 2 bytes, which
        // gives 16 bytes.
        const size_t bytes = (g.desktop.size() + 1) * sizeof(wchar_t);
        if (length < bytes)
            return FALSE;
        memcpy(info, g.desktop.c_str(), bytes);
        return TRUE;
    }
    return FALSE;
}

// Answers from g.system whatever SID is asked. TRUE only means the check itself ran.
BOOL WINAPI FakeCheckTokenMembership(HANDLE, PSID, PBOOL member)
{
    *member = g.system ? TRUE : FALSE;
    return TRUE;
}

BOOL WINAPI FakeProcessIdToSessionId(DWORD, DWORD* session)
{
    *session = g.ownSession;
    return TRUE;
}

// The counter goes up before the error check, so a failed enumeration counts as asked too. Each
// row gets the same station name.
BOOL WINAPI FakeEnumerateSessions(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOW* list, DWORD* count)
{
    ++g.enumerations;
    if (g.enumerateError)
    {
        SetLastError(g.enumerateError);
        return FALSE;
    }
    g_listed.clear();
    for (const ListedSession& session : g.sessions)
        g_listed.push_back(WTS_SESSION_INFOW{session.id, const_cast<wchar_t*>(L"station"), session.state});
    *list = g_listed.data();
    *count = static_cast<DWORD>(g_listed.size());
    return TRUE;
}

// Only WTSUserName is answered. The buffer points at the row's own literal rather than an
// allocation, which the no-op free allows, and the size includes the terminator: "anna" gives 10
// bytes. An unknown id fails with ERROR_FILE_NOT_FOUND.
BOOL WINAPI FakeQuerySessionInformation(HANDLE, DWORD session, WTS_INFO_CLASS what, LPWSTR* buffer,
                                        DWORD* bytes)
{
    if (what != WTSUserName)
        return FALSE;
    for (const ListedSession& listed : g.sessions)
    {
        if (listed.id == session)
        {
            *buffer = const_cast<wchar_t*>(listed.user);
            *bytes = static_cast<DWORD>((wcslen(listed.user) + 1) * sizeof(wchar_t));
            return TRUE;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

void WINAPI FakeFreeMemory(void*) {}

// The session is recorded before any failure, so a refused token still shows which session was
// asked.
BOOL WINAPI FakeQueryUserToken(ULONG session, PHANDLE token)
{
    g.tokenSession = session;
    if (g.tokenError || g.tokenErrorCodeless)
    {
        SetLastError(g.tokenError);
        return FALSE;
    }
    // A fresh event stands in as a real kernel handle; the tests only compare its identity with
    // the token the process was started with.
    g.token = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    *token = g.token;
    return TRUE;
}

BOOL WINAPI FakeCreateEnvironmentBlock(LPVOID* environment, HANDLE, BOOL)
{
    if (g.environmentError)
    {
        SetLastError(g.environmentError);
        return FALSE;
    }
    *environment = g_environmentBlock;
    return TRUE;
}

BOOL WINAPI FakeDestroyEnvironmentBlock(LPVOID)
{
    ++g.environmentsDestroyed;
    return TRUE;
}

// Records the token, command line, desktop, flags and environment before checking processError. A
// refused start therefore still counts as a start, which is why "process refused" expects one
// start.
BOOL WINAPI FakeCreateProcessAsUser(HANDLE token, LPCWSTR, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                                    LPSECURITY_ATTRIBUTES, BOOL, DWORD flags, LPVOID environment, LPCWSTR,
                                    LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started)
{
    ++g.processStarts;
    g.processToken = token;
    g.commandLine = commandLine ? commandLine : L"";
    // A null desktop is recorded as an empty string.
    g.desktopAsked = startup->lpDesktop ? startup->lpDesktop : L"";
    g.creationFlags = flags;
    g.environment = environment;
    if (g.processError)
    {
        SetLastError(g.processError);
        return FALSE;
    }
    started->hProcess = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    started->hThread = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    started->dwProcessId = 4242;
    return TRUE;
}

class SessionFactsTest : public ::testing::Test
{
  protected:
    // Resets the platform, then patches each import of the test executable's own module
    // (GetModuleHandleW(nullptr)), so code linked into it calls the fakes. The patches stay in
    // m_patches for the test's lifetime.
    void SetUp() override
    {
        g = Platform{};
        Patch("user32.dll", "GetUserObjectInformationW",
              reinterpret_cast<void*>(&FakeGetUserObjectInformation));
        Patch("advapi32.dll", "CheckTokenMembership", reinterpret_cast<void*>(&FakeCheckTokenMembership));
        Patch("kernel32.dll", "ProcessIdToSessionId", reinterpret_cast<void*>(&FakeProcessIdToSessionId));
        Patch("wtsapi32.dll", "WTSEnumerateSessionsW", reinterpret_cast<void*>(&FakeEnumerateSessions));
        Patch("wtsapi32.dll", "WTSQuerySessionInformationW",
              reinterpret_cast<void*>(&FakeQuerySessionInformation));
        Patch("wtsapi32.dll", "WTSFreeMemory", reinterpret_cast<void*>(&FakeFreeMemory));
        Patch("wtsapi32.dll", "WTSQueryUserToken", reinterpret_cast<void*>(&FakeQueryUserToken));
        Patch("userenv.dll", "CreateEnvironmentBlock", reinterpret_cast<void*>(&FakeCreateEnvironmentBlock));
        Patch("userenv.dll", "DestroyEnvironmentBlock",
              reinterpret_cast<void*>(&FakeDestroyEnvironmentBlock));
        // The import library names one or the other; both export it.
        PatchEither({"advapi32.dll", "kernel32.dll"}, "CreateProcessAsUserW",
                    reinterpret_cast<void*>(&FakeCreateProcessAsUser));
    }

  private:
    // A fatal assertion in a helper returns only from the helper. The fatal failure still marks
    // the test, so gtest runs no test body after SetUp; the message names dll!function.
    void Patch(const char* dll, const char* function, void* replacement)
    {
        m_patches.push_back(std::make_unique<KvTest::ScopedImportPatch>(GetModuleHandleW(nullptr), dll,
                                                                        function, replacement));
        ASSERT_TRUE(m_patches.back()->Active()) << dll << "!" << function;
    }
    // Patches the function under every listed DLL and keeps every patch, active or not. It passes
    // when at least one patch took, for example when the import comes through kernel32 and the
    // advapi32 patch stays inactive.
    void PatchEither(std::initializer_list<const char*> dlls, const char* function, void* replacement)
    {
        bool active = false;
        for (const char* dll : dlls)
        {
            m_patches.push_back(std::make_unique<KvTest::ScopedImportPatch>(GetModuleHandleW(nullptr), dll,
                                                                            function, replacement));
            active = active || m_patches.back()->Active();
        }
        ASSERT_TRUE(active) << function;
    }
    std::vector<std::unique_ptr<KvTest::ScopedImportPatch>> m_patches;
};

} // namespace

TEST_F(SessionFactsTest, WhoCanSeeAndWhoCanBeReached)
{
    struct Case
    {
        const char* what;
        bool flagsReadable;
        DWORD stationFlags;
        const wchar_t* desktop;
        bool system;
        std::vector<ListedSession> sessions;
        bool expectedVisible;
        std::vector<UserSession> expectedSessions;
        // Defaults to session 1; only the services' session case sets 0.
        DWORD ownSession = 1;
    };
    // A listing with every connection state and with empty user names. The expected user sessions
    // keep only 1, 2 and 6: the named sessions that are active or disconnected, with true marking
    // the active ones. Session 4, named but only connected, is dropped.
    const std::vector<ListedSession> terminalServer = {
        {0, WTSDisconnected, L""},      // the services' session
        {1, WTSActive, L"anna"},        // a user at the console
        {2, WTSDisconnected, L"boris"}, // a user who left the session
        {3, WTSActive, L""},            // a logon screen: nobody yet
        {4, WTSConnected, L"carla"},    // logging on
        {5, WTSListen, L""},            // the listener
        {6, WTSActive, L"dmitri"},      // a remote user
    };
    // Visibility needs both the visible station flag and the "Default" desktop. The "default" case
    // is expected visible too, so the name is compared without regard to case. A "Hidden" desktop
    // or a station without WSF_VISIBLE is not visible. Unreadable flags count as not visible.
    const Case cases[] = {
        {"the user's visible desktop", true, WSF_VISIBLE, L"Default", false, terminalServer, true, {}},
        {"visible as SYSTEM: nothing else asked",
         true,
         WSF_VISIBLE,
         L"default",
         true,
         terminalServer,
         true,
         {}},
        {"a desktop of its own in the visible station", true, WSF_VISIBLE, L"Hidden", false, {}, false, {}},
        {"the services' session, interactive station",
         true,
         WSF_VISIBLE,
         L"Default",
         true,
         terminalServer,
         false,
         {{1, true}, {2, false}, {6, true}},
         0},
        {"a hidden station as SYSTEM",
         true,
         0,
         L"Default",
         true,
         terminalServer,
         false,
         {{1, true}, {2, false}, {6, true}}},
        {"a hidden station, nobody logged on",
         true,
         0,
         L"Default",
         true,
         {{0, WTSDisconnected, L""}},
         false,
         {}},
        {"station flags unreadable",
         false,
         WSF_VISIBLE,
         L"Default",
         true,
         {{1, WTSActive, L"anna"}},
         false,
         {{1, true}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g = Platform{};
        g.stationFlagsReadable = c.flagsReadable;
        g.stationFlags = c.stationFlags;
        g.desktop = c.desktop;
        g.system = c.system;
        g.sessions = c.sessions;
        g.ownSession = c.ownSession;
        const SessionFacts facts = ReadSessionFacts();
        EXPECT_EQ(facts.visible, c.expectedVisible);
        // In every case the right to reach other sessions follows SYSTEM membership alone.
        EXPECT_EQ(facts.mayReachSessions, c.system);
        EXPECT_EQ(facts.ownSession, c.ownSession);
        EXPECT_EQ(facts.userSessions, c.expectedSessions);
        // The ordinary start asks Windows nothing about other sessions.
        EXPECT_EQ(g.enumerations, c.expectedVisible ? 0 : 1);
    }
}

// A failed enumeration yields no users even though a session is set up.
TEST_F(SessionFactsTest, AnUnreadableSessionListHasNoUsers)
{
    g.enumerateError = ERROR_ACCESS_DENIED;
    g.sessions = {{1, WTSActive, L"anna"}};
    EXPECT_TRUE(ReadUserSessions().empty());
}

TEST_F(SessionFactsTest, AStartInASessionRunsAsItsUserOnItsVisibleDesktop)
{
    KvBase::CKernelHandle process;
    // Session 6 and this command line must reach the platform unchanged. The process must run with
    // the token issued for that session, on winsta0\default, with a Unicode environment block that
    // is destroyed exactly once.
    EXPECT_EQ(StartInSession(6, L"\"C:\\kv\\KvTrayNotify.exe\" /install", process), 0u);
    EXPECT_EQ(g.tokenSession, 6u);
    EXPECT_EQ(g.processToken, g.token);
    EXPECT_EQ(g.commandLine, L"\"C:\\kv\\KvTrayNotify.exe\" /install");
    EXPECT_EQ(g.desktopAsked, L"winsta0\\default");
    EXPECT_EQ(g.environment, static_cast<void*>(g_environmentBlock));
    EXPECT_NE(g.creationFlags & CREATE_UNICODE_ENVIRONMENT, 0u);
    EXPECT_EQ(g.environmentsDestroyed, 1);
    EXPECT_TRUE(process);
}

// Each case makes one step fail in turn: token, environment, process. No process is started before
// the process step, and every refusal leaves the handle empty.
TEST_F(SessionFactsTest, ARefusedStartReportsItsError)
{
    struct Case
    {
        const char* what;
        DWORD tokenError;
        bool tokenCodeless;
        DWORD environmentError;
        DWORD processError;
        uint32_t expected;
        int expectedStarts;
    };
    const Case cases[] = {
        {"no token for the session", ERROR_NO_TOKEN, false, 0, 0, ERROR_NO_TOKEN, 0},
        {"token refused without a code", 0, true, 0, 0, ERROR_NO_TOKEN, 0},
        {"token refused: not SYSTEM", ERROR_PRIVILEGE_NOT_HELD, false, 0, 0, ERROR_PRIVILEGE_NOT_HELD, 0},
        {"no environment", 0, false, ERROR_NOT_ENOUGH_MEMORY, 0, ERROR_NOT_ENOUGH_MEMORY, 0},
        {"process refused", 0, false, 0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g = Platform{};
        g.tokenError = c.tokenError;
        g.tokenErrorCodeless = c.tokenCodeless;
        g.environmentError = c.environmentError;
        g.processError = c.processError;
        KvBase::CKernelHandle process;
        EXPECT_EQ(StartInSession(2, L"x /quit", process), c.expected);
        EXPECT_EQ(g.processStarts, c.expectedStarts);
        EXPECT_FALSE(process);
        // The environment block is destroyed even when the process itself is refused.
        if (c.processError)
        {
            EXPECT_EQ(g.environmentsDestroyed, 1);
        }
    }
}
