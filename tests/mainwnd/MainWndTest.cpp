// The main window in this process, for what Wine cannot show from outside: COM
// refusing to start, a postponement with little time left, the window outliving
// its object. The shutdown functions are always replaced: no real restart here.
#include "MainWnd.h"

#include "CreatedRegistryKey.h"
#include "Entry.h"
#include "IatPatch.h"
#include "KvError.h"
#include "KvTrace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The trace's debugger output comes here while a test has it enabled.
std::vector<std::string> g_debuggerLines;
extern "C" __declspec(dllexport) void KvOutputDebugString(const char* line)
{
    g_debuggerLines.emplace_back(line);
}

namespace
{

int g_shutdownRequests = 0;
int g_comStarts = 0;
HRESULT g_coInitializeResult = S_OK;
HRESULT g_coSecurityResult = S_OK;

BOOL WINAPI FakeInitiateShutdown(LPWSTR, LPWSTR, DWORD, BOOL, BOOL)
{
    ++g_shutdownRequests;
    return TRUE;
}

BOOL WINAPI FakeExitWindows(UINT, DWORD)
{
    ++g_shutdownRequests;
    return TRUE;
}

HRESULT WINAPI FakeCoInitialize(LPVOID)
{
    ++g_comStarts;
    return g_coInitializeResult;
}

HRESULT WINAPI FakeCoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*,
                                        DWORD, DWORD, void*, DWORD, void*)
{
    return g_coSecurityResult;
}

HMODULE Self()
{
    return GetModuleHandleW(nullptr);
}

std::function<void(HWND)> g_onLoopRunning;

// Runs once the message loop of Create runs, with the main window.
void CALLBACK WhenLoopRuns(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    g_onLoopRunning(FindWindowW(kMainWindowClass, nullptr));
}

class MainWndTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_shutdownRequests = 0;
        g_comStarts = 0;
        g_coInitializeResult = S_OK;
        g_coSecurityResult = S_OK;
        ASSERT_TRUE(m_initiate.Active());
        ASSERT_TRUE(m_exit.Active());
        ASSERT_TRUE(m_coInitialize.Active());
        ASSERT_TRUE(m_coSecurity.Active());
    }

    void TearDown() override
    {
        if (HWND window = FindWindowW(kMainWindowClass, nullptr))
            DestroyWindow(window);
        UnregisterClassW(kMainWindowClass, Self());
    }

    // Create's error code, or 0 when it returned normally.
    static uint32_t CreateFails(CMainWnd& mainWindow, OperationCode op, bool completed, int32_t timeout)
    {
        try
        {
            mainWindow.Create(op, completed, timeout, false);
        }
        catch (KvBase::CKvError& error)
        {
            return error.GetCode();
        }
        return 0;
    }

    static void RunThen(const std::function<void(HWND)>& step)
    {
        g_onLoopRunning = step;
        SetTimer(nullptr, 0, 50, WhenLoopRuns);
    }

    KvTest::ScopedImportPatch m_initiate{Self(), "advapi32.dll", "InitiateSystemShutdownW",
                                         reinterpret_cast<void*>(&FakeInitiateShutdown)};
    KvTest::ScopedImportPatch m_exit{Self(), "user32.dll", "ExitWindowsEx",
                                     reinterpret_cast<void*>(&FakeExitWindows)};
    KvTest::ScopedImportPatch m_coInitialize{Self(), "ole32.dll", "CoInitialize",
                                             reinterpret_cast<void*>(&FakeCoInitialize)};
    KvTest::ScopedImportPatch m_coSecurity{Self(), "ole32.dll", "CoInitializeSecurity",
                                           reinterpret_cast<void*>(&FakeCoInitializeSecurity)};
};

TEST(ReminderMinutes, PostponementNeverPassesTheRestart)
{
    struct Case
    {
        uint64_t requested;
        int32_t timeout;
        int32_t remaining;
        uint32_t expected;
    };
    const Case cases[] = {
        {60, 30, 30, 25}, // cut to 5 minutes before the restart
        {240, 15, 14, 9}, // cut
        {10, 20, 6, 1},   // cut to the last minute before the margin
        {10, 15, 10, 10}, // exactly the time left: kept
        {10, 15, 5, 0},   // nothing left after the margin: no reminder
        {10, 15, 3, 0},   // fewer than 5 minutes left: no reminder (would wrap around)
        {60, 15, 0, 0},   // restart due this minute: no reminder
        {10, 15, -2, 10}, // deadline already passed: the request as it is
        {240, 0, 0, 240}, // no deadline: the request as it is
        {10, 0, -7, 10},  // no deadline, whatever the count says
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ReminderMinutes(c.requested, c.timeout, c.remaining), c.expected)
            << c.requested << " minutes asked, timeout " << c.timeout << ", " << c.remaining << " left";
    }
}

TEST(RestartDeadline, IsNowPlusTheTimeoutOrNone)
{
    EXPECT_FALSE(RestartDeadline(0).IsValid());
    const CDateTime before = CDateTime::Now();
    const CDateTime deadline = RestartDeadline(15);
    const CDateTime after = CDateTime::Now();
    ASSERT_TRUE(deadline.IsValid());
    EXPECT_GE(WholeMinutesBetween(before, deadline), 15);
    EXPECT_LE(WholeMinutesBetween(after, deadline), 15);
}

TEST_F(MainWndTest, ComThatCannotStartEndsWithItsResult)
{
    struct Case
    {
        HRESULT initialize;
        HRESULT security;
        uint32_t code;
    };
    const Case cases[] = {
        {E_OUTOFMEMORY, S_OK, static_cast<uint32_t>(E_OUTOFMEMORY)},
        // COM already running in another mode is fine; refused security is not.
        {RPC_E_CHANGED_MODE, E_ACCESSDENIED, static_cast<uint32_t>(E_ACCESSDENIED)},
        {S_OK, RPC_E_NO_GOOD_SECURITY_PACKAGES, static_cast<uint32_t>(RPC_E_NO_GOOD_SECURITY_PACKAGES)},
    };
    for (const Case& c : cases)
    {
        g_coInitializeResult = c.initialize;
        g_coSecurityResult = c.security;
        {
            CMainWnd mainWindow;
            EXPECT_EQ(CreateFails(mainWindow, repair, true, 0), c.code);
        }
        TearDown();
    }
}

TEST_F(MainWndTest, SecurityAlreadySetByTheProcessIsNoFailure)
{
    g_coSecurityResult = RPC_E_TOO_LATE;
    RunThen([](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); });
    CMainWnd mainWindow;
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 0), 0u);
    EXPECT_EQ(g_comStarts, 1);
}

TEST_F(MainWndTest, SecondWindowClassIsAnErrorBeforeAnythingStarts)
{
    {
        RunThen([](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); });
        CMainWnd first;
        ASSERT_EQ(CreateFails(first, repair, true, 0), 0u);
    }
    // The class stays registered after the loop: a second Create in this process fails.
    g_comStarts = 0;
    CMainWnd second;
    EXPECT_EQ(CreateFails(second, repair, true, 0), static_cast<uint32_t>(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_EQ(g_comStarts, 0);
}

// The countdown ends the loop after one restart request; the window is left to
// the process's end and must not reach the object destroyed before it.
TEST_F(MainWndTest, RestartEndsTheLoopAndTheWindowOutlivesItsObject)
{
    HWND window = nullptr;
    RunThen([&](HWND mainWindow) {
        window = mainWindow;
        PostMessageW(mainWindow, WM_TIMER, TIMER_RESTART, 0);
    });
    {
        CMainWnd mainWindow;
        EXPECT_EQ(CreateFails(mainWindow, repair, true, 16), 0u);
    }
    EXPECT_EQ(g_shutdownRequests, 1);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(SendMessageW(window, WM_INSTALL_COMPLETE, install, 10), 1);
    EXPECT_EQ(SendMessageW(window, WM_TIMER, TIMER_RESTART, 0), 1);
    EXPECT_EQ(g_shutdownRequests, 1);
}

// What an administrator gets of a start that cannot set itself up: no message box,
// the error's dump in the trace at warning level, the error's code as exit code.
TEST_F(MainWndTest, StartThatCannotSetUpExitsWithTheErrorCodeAndTracesItsDump)
{
    KvTest::CCreatedRegistryKey config(L"SYSTEM\\CurrentControlSet\\Services\\KvTrace\\Trace");
    ASSERT_TRUE(config.Created());
    config.SetNumber(L"EnableMask", 0xFFFFFFFF);
    config.SetNumber(L"ParamsMask", KvBase::ParamToDebugger);
    ASSERT_TRUE(KvBase::TrayNotifyTrace().Reload());
    g_debuggerLines.clear();
    g_coInitializeResult = E_OUTOFMEMORY;

    const int exitCode = RunNotifier(Self(), L"/repair /timeout:5");

    config.SetNumber(L"EnableMask", 0);
    KvBase::TrayNotifyTrace().Reload();
    EXPECT_EQ(static_cast<uint32_t>(exitCode), static_cast<uint32_t>(E_OUTOFMEMORY));
    const std::string* dump = nullptr;
    for (const std::string& line : g_debuggerLines)
        if (line.rfind("W> ", 0) == 0)
            dump = &line;
    ASSERT_NE(dump, nullptr) << "no warning line among " << g_debuggerLines.size();
    EXPECT_NE(dump->find("Code: 0x8007000E"), std::string::npos) << *dump;
    EXPECT_NE(dump->find("Function: CMainWnd::Create"), std::string::npos) << *dump;
    EXPECT_EQ(g_debuggerLines.back(), "}\r\n"); // the start's scope closes after the report
}

} // namespace
