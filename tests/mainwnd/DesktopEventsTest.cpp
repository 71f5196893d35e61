// The main window and the desktop around it: the shell rebuilding its notification
// area ("TaskbarCreated"), the session ending, and the tray icon worked with the
// keyboard. The notifier runs in this process; the shutdown functions are replaced
// (no real restart here) and every Shell_NotifyIconW call is recorded on its way to
// Wine's tray.
#include "MainWnd.h"

#include "../lifecycle/FakeClock.h"

#include "AlertText.h"
#include "IatPatch.h"
#include "ShutdownFakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <algorithm>
#include <vector>

namespace
{

int g_trayHelperRequests = 0;

HRESULT WINAPI CountCoGetClassObject(REFCLSID, DWORD, COSERVERINFO*, REFIID, LPVOID* object)
{
    ++g_trayHelperRequests; // the only class object the notifier asks for: the shell's tray
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

struct NotifyCall
{
    DWORD message;
    UINT flags;
    std::wstring tip;
    BOOL result;
};
std::vector<NotifyCall> g_notifyCalls;
using ShellNotifyFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
ShellNotifyFn g_realShellNotify = nullptr;

BOOL WINAPI RecordShellNotify(DWORD message, PNOTIFYICONDATAW data)
{
    BOOL result = g_realShellNotify(message, data);
    g_notifyCalls.push_back({message, data->uFlags, (data->uFlags & NIF_TIP) ? data->szTip : L"", result});
    return result;
}

// Whether Wine's tray holds the notifier's icon now: modifying a missing icon fails.
bool IconInTray(HWND mainWindow)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = mainWindow;
    data.uID = 1;
    return g_realShellNotify(NIM_MODIFY, &data) != FALSE;
}

HWND NoticeOnScreen()
{
    HWND popup = FindWindowW(L"KvFramework.DesktopAlert", nullptr);
    return popup && IsWindowVisible(popup) ? popup : nullptr;
}

// Steps run inside the notifier's message loop, in order.
std::deque<std::function<void(HWND)>> g_steps;
constexpr UINT kRunStep = WM_APP + 2;

LRESULT CALLBACK StepProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kRunStep)
        return DefWindowProcW(window, message, wParam, lParam);
    g_steps.at(wParam)(FindWindowW(kMainWindowClass, nullptr));
    return 0;
}

HWND StepWindow()
{
    static HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = StepProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KvTest.DesktopSteps";
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, L"KvTest.DesktopSteps", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

void RunThen(const std::function<void(HWND)>& step)
{
    g_steps.push_back(step);
    PostMessageW(StepWindow(), kRunStep, g_steps.size() - 1, 0);
}

HMODULE Self()
{
    return GetModuleHandleW(nullptr);
}

class DesktopEvents : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_steps.clear();
        g_notifyCalls.clear();
        g_trayHelperRequests = 0;
        ASSERT_TRUE(m_shutdown.Active());
        ASSERT_TRUE(m_notify.Active());
        ASSERT_TRUE(m_classObject.Active());
        g_realShellNotify = reinterpret_cast<ShellNotifyFn>(m_notify.Original());
        StepWindow();
    }
    void TearDown() override
    {
        if (HWND window = FindWindowW(kMainWindowClass, nullptr))
            DestroyWindow(window);
        UnregisterClassW(kMainWindowClass, Self());
    }

    KvTest::CShutdownFakes m_shutdown;
    KvTest::ScopedImportPatch m_notify{Self(), "shell32.dll", "Shell_NotifyIconW",
                                       reinterpret_cast<void*>(&RecordShellNotify)};
    KvTest::ScopedImportPatch m_classObject{Self(), "ole32.dll", "CoGetClassObject",
                                            reinterpret_cast<void*>(&CountCoGetClassObject)};
};

TEST_F(DesktopEvents, RebuiltNotificationAreaGetsTheIconBackWithItsTipAndPlace)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    bool backOnce = false;
    std::vector<NotifyCall> restored;
    int helperRequests = 0;
    RunThen([&](HWND window) {
        ASSERT_TRUE(IconInTray(window));
        // The shell restarts: its new notification area knows nothing of our icon.
        NOTIFYICONDATAW gone{};
        gone.cbSize = sizeof(gone);
        gone.hWnd = window;
        gone.uID = 1;
        g_realShellNotify(NIM_DELETE, &gone);
        ASSERT_FALSE(IconInTray(window));
        g_notifyCalls.clear();
        g_trayHelperRequests = 0;
        SendMessageW(window, TaskbarCreatedMessage(), 0, 0);
        restored = g_notifyCalls;
        helperRequests = g_trayHelperRequests;
        // Exactly one icon: a second add of the same icon is refused.
        NOTIFYICONDATAW again = gone;
        backOnce = IconInTray(window) && !g_realShellNotify(NIM_ADD, &again);
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    CMainWnd mainWindow(clock);
    mainWindow.Create(install, false, 0, false);

    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(restored[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(restored[0].tip, *TooltipText(install, false));
    EXPECT_TRUE(restored[0].result);
    EXPECT_EQ(restored[1].message, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_TRUE(backOnce);
    EXPECT_EQ(helperRequests, 1); // asked again to be kept out of the overflow area
}

// A burst of TaskbarCreated (another program posting it, or the broadcast repeated) puts
// the icon back once, not once a message.
TEST_F(DesktopEvents, BurstOfTaskbarCreatedPutsTheIconBackOnce)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    std::vector<NotifyCall> whileRunning;
    int helperRequests = 0;
    RunThen([&](HWND window) {
        g_notifyCalls.clear();
        g_trayHelperRequests = 0;
        for (int i = 0; i < 20; ++i)
            PostMessageW(window, TaskbarCreatedMessage(), 0, 0);
        // Looked at once all 20 have been handled.
        RunThen([&](HWND main) {
            whileRunning = g_notifyCalls;
            helperRequests = g_trayHelperRequests;
            PostMessageW(main, WM_CLOSE, 0, 0);
        });
    });
    CMainWnd mainWindow(clock);
    mainWindow.Create(install, false, 0, false);
    const auto adds = std::count_if(whileRunning.begin(), whileRunning.end(),
                                    [](const NotifyCall& call) { return call.message == NIM_ADD; });
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(helperRequests, 1);
}

TEST_F(DesktopEvents, TaskbarCreatedAfterTheIconWasRemovedAddsNothing)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    std::vector<NotifyCall> afterEnd;
    HWND mainWindowHandle = nullptr;
    RunThen([&](HWND window) {
        mainWindowHandle = window;
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    {
        CMainWnd mainWindow(clock);
        mainWindow.Create(repair, true, 0, false);
        g_notifyCalls.clear();
        // The window outlives the loop; a late broadcast must not bring an icon back.
        SendMessageW(mainWindowHandle, TaskbarCreatedMessage(), 0, 0);
        afterEnd = g_notifyCalls;
    }
    EXPECT_TRUE(afterEnd.empty());
    EXPECT_FALSE(IconInTray(mainWindowHandle));
}

struct SessionCase
{
    bool ending;
    LPARAM how; // 0 shutdown, ENDSESSION_LOGOFF
};

class SessionEnd : public DesktopEvents, public ::testing::WithParamInterface<SessionCase>
{
};

TEST_P(SessionEnd, AgreesRemovesItsIconAndNeverRestarts)
{
    const SessionCase& c = GetParam();
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    LRESULT query = 0;
    bool iconAfterQuery = false, iconAfterEnd = true, noticeAfterEnd = true;
    RunThen([&](HWND window) {
        query = SendMessageW(window, WM_QUERYENDSESSION, 0, c.how);
        iconAfterQuery = IconInTray(window);
        SendMessageW(window, WM_ENDSESSION, c.ending, c.how);
        iconAfterEnd = IsWindow(window) && IconInTray(window);
        noticeAfterEnd = NoticeOnScreen() != nullptr;
        if (!c.ending)
        {
            // The shutdown was refused elsewhere: the countdown still ends in the restart.
            clock.AdvanceMinutes(16);
            PostMessageW(window, WM_TIMER, TIMER_RESTART, 0);
        }
    });
    CMainWnd mainWindow(clock);
    mainWindow.Create(repair, true, 15, false); // counting down to a restart
    EXPECT_EQ(query, TRUE);
    EXPECT_TRUE(iconAfterQuery); // agreeing is not yet ending
    EXPECT_EQ(iconAfterEnd, !c.ending);
    EXPECT_EQ(noticeAfterEnd, !c.ending);
    EXPECT_EQ(m_shutdown.Requests(), c.ending ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionEnd,
                         ::testing::Values(SessionCase{true, 0}, SessionCase{true, ENDSESSION_LOGOFF},
                                           SessionCase{false, 0}));

TEST_F(DesktopEvents, SessionEndingStopsACountdownThatIsDue)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    RunThen([&](HWND window) {
        clock.AdvanceMinutes(16);
        // The restart tick is already queued when Windows ends the session.
        PostMessageW(window, WM_TIMER, TIMER_RESTART, 0);
        SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    });
    CMainWnd mainWindow(clock);
    mainWindow.Create(repair, true, 15, false);
    EXPECT_EQ(m_shutdown.Requests(), 0);
}

TEST_F(DesktopEvents, KeyboardOnTheTrayIconBringsTheNoticeForward)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    HWND shown = nullptr, again = nullptr, other = nullptr;
    bool newOneInFront = false, sameOneInFront = false;
    RunThen([&](HWND window) {
        SendMessageW(NoticeOnScreen(), WM_CLOSE, 0, 0); // the user closed the notice
        ASSERT_EQ(NoticeOnScreen(), nullptr);
        SendMessageW(window, WM_TRAY_CALLBACK, 1, NIN_KEYSELECT);
        shown = NoticeOnScreen();
        newOneInFront = shown && GetForegroundWindow() == shown;
        // With the notice up and another window in front, the key brings it back.
        other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
        SetForegroundWindow(other);
        SendMessageW(window, WM_TRAY_CALLBACK, 1, NIN_KEYSELECT);
        again = NoticeOnScreen();
        sameOneInFront = GetForegroundWindow() == again;
        DestroyWindow(other);
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    CMainWnd mainWindow(clock);
    mainWindow.Create(repair, true, 0, false);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(newOneInFront);
    EXPECT_EQ(again, shown); // no second notice
    EXPECT_TRUE(sameOneInFront);
}

} // namespace
