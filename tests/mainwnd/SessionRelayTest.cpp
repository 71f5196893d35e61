// The notifier of a hidden station (started by a deployment service as SYSTEM) in this
// process, with the sessions, user tokens and process starts chosen by the test: Wine has
// one session and no SYSTEM account. What it starts in each user's session, when, and
// that its own restart never comes before the time those notices name.
#include "MainWnd.h"
#include "ShutdownFakes.h"

#include "../lifecycle/FakeClock.h"

#include "IatPatch.h"
#include "KvError.h"

#include <gtest/gtest.h>

#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct Listed
{
    DWORD id;
    WTS_CONNECTSTATE_CLASS state;
};

struct Started
{
    DWORD session;
    std::wstring arguments; // the command line without the program's path
    bool operator==(const Started&) const = default;
};

void PrintTo(const Started& s, std::ostream* os)
{
    *os << "session " << s.session << ": " << testing::PrintToString(s.arguments);
}

std::vector<Listed> g_sessions;
std::vector<WTS_SESSION_INFOW> g_listed;
DWORD g_tokenError = 0;
DWORD g_processError = 0;
std::vector<Started> g_started;
// What every start the notifier makes ends with, as the session's notifier would answer.
DWORD g_startExitCode = 0;
std::vector<HANDLE> g_fakeProcesses;
void* g_realGetExitCodeProcess = nullptr;

BOOL WINAPI FakeGetExitCodeProcess(HANDLE process, LPDWORD code)
{
    if (std::find(g_fakeProcesses.begin(), g_fakeProcesses.end(), process) == g_fakeProcesses.end())
        return reinterpret_cast<decltype(&GetExitCodeProcess)>(g_realGetExitCodeProcess)(process, code);
    *code = g_startExitCode;
    return TRUE;
}
wchar_t g_environment[] = L"A=1\0\0";

BOOL WINAPI FakeEnumerateSessions(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOW* list, DWORD* count)
{
    g_listed.clear();
    for (const Listed& session : g_sessions)
        g_listed.push_back(WTS_SESSION_INFOW{session.id, const_cast<wchar_t*>(L"station"), session.state});
    *list = g_listed.data();
    *count = static_cast<DWORD>(g_listed.size());
    return TRUE;
}

BOOL WINAPI FakeQuerySessionInformation(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR* buffer, DWORD* bytes)
{
    static wchar_t user[] = L"anna";
    *buffer = user;
    *bytes = sizeof(user);
    return TRUE;
}

void WINAPI FakeFreeMemory(void*) {}

BOOL WINAPI FakeQueryUserToken(ULONG, PHANDLE token)
{
    if (g_tokenError)
    {
        SetLastError(g_tokenError);
        return FALSE;
    }
    *token = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return TRUE;
}

BOOL WINAPI FakeCreateEnvironmentBlock(LPVOID* environment, HANDLE, BOOL)
{
    *environment = g_environment;
    return TRUE;
}

BOOL WINAPI FakeDestroyEnvironmentBlock(LPVOID)
{
    return TRUE;
}

// Which session the token was taken for is not in the call: the last token query's.
DWORD g_tokenSession = 0;
BOOL WINAPI FakeQueryUserTokenRecording(ULONG session, PHANDLE token)
{
    g_tokenSession = session;
    return FakeQueryUserToken(session, token);
}

BOOL WINAPI FakeCreateProcessAsUser(HANDLE, LPCWSTR, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                    LPPROCESS_INFORMATION started)
{
    if (g_processError)
    {
        SetLastError(g_processError);
        return FALSE;
    }
    std::wstring line = commandLine;
    const size_t pathEnd = line.find(L"\" ");
    g_started.push_back(
        Started{g_tokenSession, pathEnd == std::wstring::npos ? line : line.substr(pathEnd + 2)});
    started->hProcess = CreateEventW(nullptr, TRUE, TRUE, nullptr); // "ended" at once
    g_fakeProcesses.push_back(started->hProcess);
    started->hThread = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    started->dwProcessId = 4242;
    return TRUE;
}

HMODULE Self()
{
    return GetModuleHandleW(nullptr);
}

// Runs `steps` in order inside the message loop of Create, each once the one before it
// and everything it sent have been handled; the last one closes the notifier.
std::vector<std::function<void(HWND)>> g_relaySteps;
constexpr UINT kRelayStep = WM_APP + 7;

LRESULT CALLBACK RelayStepProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kRelayStep)
        return DefWindowProcW(window, message, wParam, lParam);
    g_relaySteps.at(wParam)(FindWindowW(kMainWindowClass, nullptr));
    if (wParam + 1 < g_relaySteps.size())
        PostMessageW(window, kRelayStep, wParam + 1, 0);
    return 0;
}

HWND RelayStepWindow()
{
    static HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = RelayStepProc;
        windowClass.hInstance = Self();
        windowClass.lpszClassName = L"KvTest.RelaySteps";
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, L"KvTest.RelaySteps", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Self(),
                               nullptr);
    }();
    return window;
}

class SessionRelayTest : public ::testing::Test
{
  protected:
    static void ResetPlatform()
    {
        g_sessions.clear();
        g_started.clear();
        g_tokenError = 0;
        g_processError = 0;
        g_relaySteps.clear();
        g_startExitCode = 0;
        g_fakeProcesses.clear();
    }

    void SetUp() override
    {
        ResetPlatform();
        ASSERT_TRUE(m_shutdown.Active());
        Patch("wtsapi32.dll", "WTSEnumerateSessionsW", reinterpret_cast<void*>(&FakeEnumerateSessions));
        Patch("wtsapi32.dll", "WTSQuerySessionInformationW",
              reinterpret_cast<void*>(&FakeQuerySessionInformation));
        Patch("wtsapi32.dll", "WTSFreeMemory", reinterpret_cast<void*>(&FakeFreeMemory));
        Patch("wtsapi32.dll", "WTSQueryUserToken", reinterpret_cast<void*>(&FakeQueryUserTokenRecording));
        Patch("userenv.dll", "CreateEnvironmentBlock", reinterpret_cast<void*>(&FakeCreateEnvironmentBlock));
        Patch("userenv.dll", "DestroyEnvironmentBlock",
              reinterpret_cast<void*>(&FakeDestroyEnvironmentBlock));
        bool processPatched = false;
        for (const char* dll : {"advapi32.dll", "kernel32.dll"})
        {
            m_patches.push_back(std::make_unique<KvTest::ScopedImportPatch>(
                Self(), dll, "CreateProcessAsUserW", reinterpret_cast<void*>(&FakeCreateProcessAsUser)));
            processPatched = processPatched || m_patches.back()->Active();
        }
        ASSERT_TRUE(processPatched);
        Patch("kernel32.dll", "GetExitCodeProcess", reinterpret_cast<void*>(&FakeGetExitCodeProcess));
        g_realGetExitCodeProcess = m_patches.back()->Original();
    }

    void TearDown() override
    {
        if (HWND window = FindWindowW(kMainWindowClass, nullptr))
            DestroyWindow(window);
        UnregisterClassW(kMainWindowClass, Self());
    }

    // Runs a notifier of a hidden station through `steps`; its exit code.
    uint32_t Run(OperationCode operation, bool completed, int32_t timeout,
                 std::vector<std::function<void(HWND)>> steps)
    {
        g_relaySteps = std::move(steps);
        g_relaySteps.push_back([](HWND main) { PostMessageW(main, WM_CLOSE, 0, 0); });
        PostMessageW(RelayStepWindow(), kRelayStep, 0, 0);
        CMainWnd mainWindow(m_clock);
        mainWindow.ReachSessions(L"");
        try
        {
            mainWindow.Create(operation, completed, timeout, false);
        }
        catch (KvBase::CKvError& error)
        {
            ADD_FAILURE() << "set-up failed: " << error.GetCode();
        }
        // What was not run yet (the notifier ended first) is dropped.
        MSG left;
        while (PeekMessageW(&left, RelayStepWindow(), kRelayStep, kRelayStep, PM_REMOVE))
        {
        }
        return mainWindow.ExitCode();
    }

    void Patch(const char* dll, const char* function, void* replacement)
    {
        m_patches.push_back(std::make_unique<KvTest::ScopedImportPatch>(Self(), dll, function, replacement));
        ASSERT_TRUE(m_patches.back()->Active()) << dll << "!" << function;
    }

    KvTest::CFakeClock m_clock;
    KvTest::CShutdownFakes m_shutdown;
    std::vector<std::unique_ptr<KvTest::ScopedImportPatch>> m_patches;
};

constexpr UINT_PTR kRestartTimer = TIMER_RESTART;

} // namespace

// Nobody is logged on when the countdown starts; a user logs on during it and gets the
// notice at once, and the computer does not restart at the old deadline.
TEST_F(SessionRelayTest, AUserWhoLogsOnDuringTheCountdownGetsTheNoticeAndTheRestartWaits)
{
    const uint32_t exitCode =
        Run(repair, true, 10,
            {
                [](HWND) { EXPECT_TRUE(g_started.empty()); },
                [this](HWND main) {
                    m_clock.AdvanceMinutes(8); // 2 minutes left
                    g_sessions = {{3, WTSActive}};
                    SendMessageW(main, WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 3);
                    EXPECT_EQ(g_started, (std::vector<Started>{{3, L"/repair /timeout:5"}}));
                },
                [this](HWND main) {
                    // The old deadline: no restart, the user was told of a later one.
                    m_clock.AdvanceMinutes(3);
                    SendMessageW(main, WM_TIMER, kRestartTimer, 0);
                    EXPECT_EQ(m_shutdown.Requests(), 0);
                    // Nor when the session's notice runs out: ours waits the slack.
                    m_clock.AdvanceMinutes(2);
                    SendMessageW(main, WM_TIMER, kRestartTimer, 0);
                    EXPECT_EQ(m_shutdown.Requests(), 0);
                },
            });
    EXPECT_EQ(exitCode, 0u);
    // The quit reached the user's session too.
    EXPECT_EQ(g_started.back(), (Started{3, L"/quit"}));
}

// A terminal server: every connected user gets the notifier; a disconnected user gets it
// when they come back, showing what is true by then; a completion reaches all of them.
TEST_F(SessionRelayTest, EveryConnectedUserIsReachedAndADisconnectedOneOnReturn)
{
    g_sessions = {{1, WTSActive}, {2, WTSDisconnected}, {4, WTSActive}};
    const uint32_t exitCode =
        Run(install, false, 0,
            {
                [](HWND) {
                    EXPECT_EQ(g_started, (std::vector<Started>{{1, L"/install"}, {4, L"/install"}}));
                    g_started.clear();
                },
                [](HWND main) {
                    SendMessageW(main, WM_INSTALL_COMPLETE, install, 20);
                    EXPECT_EQ(g_started, (std::vector<Started>{{1, L"/postinstall /timeout:20"},
                                                               {4, L"/postinstall /timeout:20"}}));
                    g_started.clear();
                },
                [](HWND main) {
                    g_sessions = {{1, WTSActive}, {2, WTSActive}, {4, WTSActive}};
                    // The periodic look finds the user back, whatever notification was lost.
                    SendMessageW(main, WM_TIMER, 0xFFAE, 0);
                    EXPECT_EQ(g_started,
                              (std::vector<Started>{{2, L"/install"}, {2, L"/postinstall /timeout:20"}}));
                },
            });
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(m_shutdown.Requests(), 0);
}

// Users are logged on, but no session can be reached: nothing of ours can be seen, so
// the notifier never asks for a restart and ends at once with its own code.
TEST_F(SessionRelayTest, NoSessionReachableEndsAtOnceWithoutARestart)
{
    struct Case
    {
        const char* what;
        DWORD tokenError;
        DWORD processError;
    };
    const Case cases[] = {
        {"no token for the user's session", ERROR_NO_TOKEN, 0},
        {"the start refused", 0, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResetPlatform();
        g_sessions = {{2, WTSActive}, {3, WTSActive}};
        g_tokenError = c.tokenError;
        g_processError = c.processError;
        bool windowLeft = true;
        const uint32_t exitCode =
            Run(repair, true, 1, {[&windowLeft](HWND main) { windowLeft = main != nullptr; }});
        EXPECT_EQ(exitCode, KV_EXIT_NO_ONE_CAN_SEE);
        EXPECT_EQ(m_shutdown.Requests(), 0);
        EXPECT_TRUE(g_started.empty());
        EXPECT_FALSE(windowLeft) << "the notifier should have ended before its message loop ran";
        TearDown();
    }
}

// A start into a session that hands over and fails (its notifier did not end when asked,
// say) is the hidden station's failure too: its exit code comes back as the notifier's.
TEST_F(SessionRelayTest, AFailedHandOverInASessionComesBackAsTheExitCode)
{
    g_sessions = {{1, WTSActive}};
    const uint32_t exitCode = Run(install, false, 0,
                                  {
                                      [](HWND main) {
                                          // The first start became the session's notifier: its end is not
                                          // waited for.
                                          EXPECT_EQ(g_started, (std::vector<Started>{{1, L"/install"}}));
                                          SendMessageW(main, WM_INSTALL_COMPLETE, install, 0);
                                          g_startExitCode = ERROR_TIMEOUT;
                                      },
                                  });
    EXPECT_EQ(g_started.back(), (Started{1, L"/quit"}));
    EXPECT_EQ(exitCode, static_cast<uint32_t>(ERROR_TIMEOUT));
}
