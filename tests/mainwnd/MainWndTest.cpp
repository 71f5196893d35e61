// The main window in this process, for what Wine cannot show from outside: COM
// refusing to start, a postponement with little time left, the window outliving
// its object. The shutdown functions are always replaced: no real restart here.
#include "RegistryPaths.h"
#include "MainWnd.h"
#include "MessageFilter.h"
#include "OwnReport.h"
#include "ShutdownFakes.h"

#include "../lifecycle/FakeClock.h"

#include "AlertsOnScreen.h"
#include "ClassWindow.h"
#include "CreatedRegistryKey.h"
#include "Entry.h"
#include "InstanceClaim.h"
#include "IatPatch.h"
#include "KvError.h"
#include "KvTrace.h"
#include "MessagePump.h"
#include "DesktopAlertWnd.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shellapi.h>

#include <deque>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The trace's debugger output comes here while a test has it enabled.
std::vector<std::string> g_debuggerLines;
extern "C" __declspec(dllexport) void KvOutputDebugString(const char* line)
{
    g_debuggerLines.emplace_back(line);
}

namespace
{

// A completion that the installer's later start sends while COM still starts.
bool g_completeDuringCom = false;
int g_comStarts = 0;
HRESULT g_coInitializeResult = S_OK;
HRESULT g_coSecurityResult = S_OK;

HRESULT WINAPI FakeCoInitialize(LPVOID)
{
    ++g_comStarts;
    if (g_completeDuringCom)
        SendMessageW(FindWindowW(kMainWindowClass, nullptr), WM_INSTALL_COMPLETE, install, 15);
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

// Steps run once the message loop of Create runs, with the main window: each is a
// message to a window of the test's own (the loop dispatches no timer procedures).
std::deque<std::function<void(HWND)>> g_steps;
constexpr UINT kRunStep = WM_APP + 1;

// Set when the guard timer of a test that posts no step fired (its id 1).
bool g_guardFired = false;

LRESULT CALLBACK StepWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == 1)
        g_guardFired = true;
    if (message != kRunStep)
        return DefWindowProcW(window, message, wParam, lParam);
    g_steps.at(wParam)(FindWindowW(kMainWindowClass, nullptr));
    return 0;
}

template <typename Function> Function Real(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

HWND StepWindow()
{
    static HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = StepWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KvTest.Steps";
        RegisterClassW(&windowClass);
        static const auto create = Real<decltype(&CreateWindowExW)>("CreateWindowExW");
        return create(0, L"KvTest.Steps", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                      GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

// SetTimer and KillTimer as the main window calls them, passed on to the platform.
struct TimerCall
{
    bool set;
    UINT_PTR id;
    UINT periodMs;
    bool operator==(const TimerCall&) const = default;
};

void PrintTo(const TimerCall& call, std::ostream* os)
{
    *os << (call.set ? "set(" : "kill(") << std::hex << call.id << std::dec;
    if (call.set)
        *os << ", " << call.periodMs;
    *os << ")";
}
std::vector<TimerCall> g_timerCalls;

UINT_PTR WINAPI RecordSetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC procedure)
{
    if (window && window == FindWindowW(kMainWindowClass, nullptr))
        g_timerCalls.push_back(TimerCall{true, id, period});
    static const auto real = Real<decltype(&SetTimer)>("SetTimer");
    return real(window, id, period, procedure);
}

BOOL WINAPI RecordKillTimer(HWND window, UINT_PTR id)
{
    if (window && window == FindWindowW(kMainWindowClass, nullptr))
        g_timerCalls.push_back(TimerCall{false, id, 0});
    static const auto real = Real<decltype(&KillTimer)>("KillTimer");
    return real(window, id);
}

using KvTest::AlertsOnScreen;

// The order of the start's visible steps: "notice" (an alert pop-up is made),
// "images" (the tray's image list is drawn, "painted" before it when the notice is
// painted by then), "icon" (added to the notification area), "tip" (the icon's
// tooltip set).
std::vector<std::string> g_visibleSteps;

bool AlertPainted()
{
    HWND alert = FindWindowW(L"KvFramework.DesktopAlert", nullptr);
    return alert && IsWindowVisible(alert) && !GetUpdateRect(alert, nullptr, FALSE);
}

// The alert has slid in: its pop-up shows the whole dialog (while it slides, the dialog
// reaches below the pop-up's bottom edge).
bool AlertArrived()
{
    HWND alert = FindWindowW(L"KvFramework.DesktopAlert", nullptr);
    HWND dialog = alert ? GetWindow(alert, GW_CHILD) : nullptr;
    RECT popupRect{}, dialogRect{};
    return dialog && GetWindowRect(alert, &popupRect) && GetWindowRect(dialog, &dialogRect) &&
           dialogRect.bottom <= popupRect.bottom;
}

// Whether the alert had arrived when the tray's images were drawn.
bool g_arrivedAtImages = false;
// Set: the start is closed once the icon's tip is set.
bool g_closeAfterTip = false;

HIMAGELIST WINAPI RecordImageList(int width, int height, UINT flags, int initial, int grow)
{
    if (AlertPainted())
        g_visibleSteps.push_back("painted");
    g_arrivedAtImages = AlertArrived();
    g_visibleSteps.push_back("images");
    static const auto real = reinterpret_cast<decltype(&ImageList_Create)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "ImageList_Create")));
    return real(width, height, flags, initial, grow);
}

// Set: while the icon is added, another program sends the main window a postponement
// naming the notice on screen, and the tray call lets it in; then g_forgedAnswered, and
// g_forgedAfterArrival when the notice had slid in by then.
bool g_forgeDuringTray = false;
bool g_forgedAnswered = false;
bool g_forgedAfterArrival = false;

void ForgePostponementWhileWaiting(HWND mainWindow)
{
    g_forgedAfterArrival = AlertArrived();
    UiTest::SendFromAnotherThread([mainWindow] {
        HWND popup = FindWindowW(L"KvFramework.DesktopAlert", nullptr);
        SendMessageW(mainWindow, WM_REMIND_LATER, reinterpret_cast<WPARAM>(popup), 10);
    });
    g_forgedAnswered = true;
}

// No shell: every tray call fails, as with no taskbar.
bool g_noShell = false;
BOOL WINAPI RecordNotifyIcon(DWORD message, PNOTIFYICONDATAW data)
{
    if (g_noShell)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (message == NIM_ADD)
        g_visibleSteps.push_back("icon");
    if (message == NIM_ADD && std::exchange(g_forgeDuringTray, false))
        ForgePostponementWhileWaiting(data->hWnd);
    else if (message == NIM_MODIFY && data && (data->uFlags & NIF_TIP))
    {
        g_visibleSteps.push_back("tip");
        if (g_closeAfterTip)
            PostMessageW(data->hWnd, WM_CLOSE, 0, 0);
    }
    static const auto real = reinterpret_cast<decltype(&Shell_NotifyIconW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32.dll"), "Shell_NotifyIconW")));
    const BOOL done = real(message, data);
    if (message == NIM_DELETE && done)
        g_visibleSteps.push_back("icon removed");
    return done;
}

// Alert pop-ups cannot be made while this is set.
bool g_failAlerts = false;
HWND WINAPI FailingCreateWindow(DWORD exStyle, LPCWSTR className, LPCWSTR name, DWORD style, int x, int y,
                                int w, int h, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    if (!IS_INTRESOURCE(className) && wcscmp(className, L"KvFramework.DesktopAlert") == 0)
        g_visibleSteps.push_back("notice");
    if (g_failAlerts && !IS_INTRESOURCE(className) && wcscmp(className, L"KvFramework.DesktopAlert") == 0)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    static const auto real = Real<decltype(&CreateWindowExW)>("CreateWindowExW");
    return real(exStyle, className, name, style, x, y, w, h, parent, menu, instance, param);
}

class MainWndTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_steps.clear();
        g_timerCalls.clear();
        g_visibleSteps.clear();
        g_arrivedAtImages = false;
        g_closeAfterTip = false;
        g_forgeDuringTray = false;
        g_forgedAnswered = false;
        g_forgedAfterArrival = false;
        g_guardFired = false;
        g_failAlerts = false;
        g_completeDuringCom = false;
        g_comStarts = 0;
        g_coInitializeResult = S_OK;
        g_coSecurityResult = S_OK;
        g_noShell = false;
        ASSERT_TRUE(m_shutdown.Active());
        ASSERT_TRUE(m_coInitialize.Active());
        ASSERT_TRUE(m_coSecurity.Active());
        ASSERT_TRUE(m_notifyIcon.Active());
        ASSERT_TRUE(m_imageList.Active());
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
        g_steps.push_back(step);
        PostMessageW(StepWindow(), kRunStep, g_steps.size() - 1, 0);
    }

    KvTest::CShutdownFakes m_shutdown;
    KvTest::ScopedImportPatch m_coInitialize{Self(), "ole32.dll", "CoInitialize",
                                             reinterpret_cast<void*>(&FakeCoInitialize)};
    KvTest::ScopedImportPatch m_setTimer{Self(), "user32.dll", "SetTimer",
                                         reinterpret_cast<void*>(&RecordSetTimer)};
    KvTest::ScopedImportPatch m_killTimer{Self(), "user32.dll", "KillTimer",
                                          reinterpret_cast<void*>(&RecordKillTimer)};
    KvTest::ScopedImportPatch m_createWindow{Self(), "user32.dll", "CreateWindowExW",
                                             reinterpret_cast<void*>(&FailingCreateWindow)};
    KvTest::ScopedImportPatch m_coSecurity{Self(), "ole32.dll", "CoInitializeSecurity",
                                           reinterpret_cast<void*>(&FakeCoInitializeSecurity)};
    KvTest::ScopedImportPatch m_notifyIcon{Self(), "shell32.dll", "Shell_NotifyIconW",
                                           reinterpret_cast<void*>(&RecordNotifyIcon)};
    KvTest::ScopedImportPatch m_imageList{Self(), "comctl32.dll", "ImageList_Create",
                                          reinterpret_cast<void*>(&RecordImageList)};
};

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
        g_visibleSteps.clear();
        {
            CMainWnd mainWindow;
            EXPECT_EQ(CreateFails(mainWindow, repair, true, 0), c.code);
        }
        // Nothing shows of a start that cannot set itself up.
        EXPECT_TRUE(g_visibleSteps.empty());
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

// Later starts find the instance through what the main window tells its claim: the
// window once made, and null once it is gone.
TEST_F(MainWndTest, ObserverHearsOfTheWindowAndOfItsEnd)
{
    HWND made = nullptr;
    RunThen([&](HWND window) {
        made = window;
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    std::vector<HWND> told;
    CMainWnd mainWindow;
    mainWindow.ObserveWindow([&](HWND window) { told.push_back(window); });
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 0), 0u);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(told, (std::vector<HWND>{made, nullptr}));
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
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    RunThen([&](HWND mainWindow) {
        window = mainWindow;
        clock.AdvanceMinutes(16);
        PostMessageW(mainWindow, WM_TIMER, TIMER_RESTART, 0);
    });
    {
        CMainWnd mainWindow(clock);
        EXPECT_EQ(CreateFails(mainWindow, repair, true, 16), 0u);
    }
    EXPECT_EQ(m_shutdown.Requests(), 1);
    ASSERT_TRUE(IsWindow(window));
    // Without its object the window gets the default handling: nothing happens.
    EXPECT_EQ(SendMessageW(window, WM_INSTALL_COMPLETE, install, 10), 0);
    EXPECT_EQ(SendMessageW(window, WM_TIMER, TIMER_RESTART, 0), 0);
    EXPECT_EQ(m_shutdown.Requests(), 1);
}

// Windows refuses both ways of restarting (no shutdown privilege): the program does
// not end as if the computer restarted. It shows the notice again, keeps its icon,
// and ends only when told to, with the refusal as its exit code.
TEST_F(MainWndTest, RefusedRestartKeepsTheProgramAndEndsWithTheError)
{
    m_shutdown.Refuse(ERROR_PRIVILEGE_NOT_HELD);
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    std::vector<std::string> afterRestart;
    RunThen([&](HWND mainWindow) {
        clock.AdvanceMinutes(16);
        g_visibleSteps.clear();
        SendMessageW(mainWindow, WM_TIMER, TIMER_RESTART, 0);
        afterRestart = g_visibleSteps;
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    });
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 16), 0u);
    EXPECT_EQ(m_shutdown.Requests(), 2); // the request, then the forced fallback
    EXPECT_EQ(mainWindow.ExitCode(), static_cast<uint32_t>(ERROR_PRIVILEGE_NOT_HELD));
    // The notice again, and the icon stayed until the program was told to end.
    EXPECT_EQ(std::count(afterRestart.begin(), afterRestart.end(), "notice"), 1);
    EXPECT_EQ(std::count(afterRestart.begin(), afterRestart.end(), "icon removed"), 0);
    EXPECT_EQ(std::count(g_visibleSteps.begin(), g_visibleSteps.end(), "icon removed"), 1);
}

// Every level of the notifier's trace goes to the debugger output this test collects
// (g_debuggerLines, emptied), for as long as the object lives.
class CDebuggerTrace
{
  public:
    CDebuggerTrace()
    {
        m_config.SetNumber(L"EnableMask", 0xFFFFFFFF);
        m_config.SetNumber(L"ParamsMask", KvBase::ParamToDebugger);
        m_active = m_config.Created() && KvBase::TrayNotifyTrace().Reload();
        g_debuggerLines.clear();
    }
    ~CDebuggerTrace()
    {
        m_config.SetNumber(L"EnableMask", 0);
        KvBase::TrayNotifyTrace().Reload();
    }
    CDebuggerTrace(const CDebuggerTrace&) = delete;
    CDebuggerTrace& operator=(const CDebuggerTrace&) = delete;
    bool Active() const { return m_active; }

  private:
    KvTest::CCreatedRegistryKey m_config{KvBase::kTraceKeyPath};
    bool m_active = false;
};

// What an administrator gets of a start that cannot set itself up: no message box,
// the error's dump in the trace at warning level, the error's code as exit code.
TEST_F(MainWndTest, StartThatCannotSetUpExitsWithTheErrorCodeAndTracesItsDump)
{
    const CDebuggerTrace trace;
    ASSERT_TRUE(trace.Active());
    g_coInitializeResult = E_OUTOFMEMORY;

    const int exitCode = RunNotifier(Self(), L"/repair /timeout:5");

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

// Windows refuses a post to a window of a higher integrity level: a later start that
// could not hand its command over says so by its exit code and a warning, instead of
// telling the installer all went well.
DWORD g_postRefusal = 0;
void* g_realPost = nullptr;
BOOL WINAPI RefusingPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_postRefusal != 0)
    {
        SetLastError(g_postRefusal);
        return FALSE;
    }
    return reinterpret_cast<decltype(&PostMessageW)>(g_realPost)(window, message, wParam, lParam);
}

// The access of every open of a key under the product's key.
std::vector<REGSAM> g_productKeyAccess;
void* g_realRegOpen = nullptr;
LSTATUS WINAPI RecordingRegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY key)
{
    if (subKey && _wcsnicmp(subKey, KvBase::kProductKeyPath, wcslen(KvBase::kProductKeyPath)) == 0)
        g_productKeyAccess.push_back(access);
    return reinterpret_cast<decltype(&RegOpenKeyExW)>(g_realRegOpen)(root, subKey, options, access, key);
}

HANDLE WINAPI RefusingOpenProcess(DWORD, BOOL, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

// A running instance on a thread of its own: it holds the session's claim with a window
// of the notifier's class, records what reaches that window, and ends on WM_CLOSE.
class CClaimingInstance
{
  public:
    CClaimingInstance()
    {
        m_thread = std::thread([this] { Run(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_state != State::Starting; });
    }
    ~CClaimingInstance()
    {
        if (m_window)
            PostMessageW(m_window, kEnd, 0, 0);
        m_thread.join();
    }
    CClaimingInstance(const CClaimingInstance&) = delete;
    CClaimingInstance& operator=(const CClaimingInstance&) = delete;

    bool Ready() const { return m_state == State::Ready; }
    // What reached the window since the last call, once `count` messages did (or 10 s passed).
    std::vector<MSG> Received(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_received.size() >= count; });
        return std::exchange(m_received, {});
    }

  private:
    enum class State
    {
        Starting,
        Ready,
        Failed,
    };
    static constexpr UINT kEnd = WM_APP + 7;

    void Run()
    {
        CInstanceClaim claim = CInstanceClaim::Take();
        const KvTest::CClassWindow window(kMainWindowClass);
        m_window = window.Window();
        if (claim.Owned() && m_window)
            claim.Publish(m_window);
        SetState(claim.Owned() && m_window ? State::Ready : State::Failed);
        MSG message;
        while (Ready() && GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != kEnd)
        {
            if (message.message != WM_CLOSE && message.message != WM_INSTALL_COMPLETE)
                continue;
            std::lock_guard lock(m_mutex);
            m_received.push_back(message);
            m_changed.notify_all();
            if (message.message == WM_CLOSE)
                break;
        }
        m_window = nullptr;
    }
    void SetState(State state)
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
        m_changed.notify_all();
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<State> m_state = State::Starting;
    std::atomic<HWND> m_window = nullptr;
    std::vector<MSG> m_received;
};

TEST_F(MainWndTest, HandOverThatWindowsRefusesEndsWithItsError)
{
    const CDebuggerTrace trace;
    ASSERT_TRUE(trace.Active());

    CClaimingInstance running;
    ASSERT_TRUE(running.Ready());
    // The stand-in's process is this one, which never ends: a quitting start is kept from
    // waiting on it, as on an elevated instance, and follows the claim instead.
    KvTest::ScopedImportPatch openProcess(Self(), "kernel32.dll", "OpenProcess",
                                          reinterpret_cast<void*>(&RefusingOpenProcess));
    ASSERT_TRUE(openProcess.Active());

    struct Case
    {
        const wchar_t* commandLine;
        DWORD refusal;
        UINT posted; // what reaches the running instance
        WPARAM operation;
        LPARAM timeout;
    };
    const Case cases[] = {
        {L"/postinstall /timeout:5", ERROR_ACCESS_DENIED, 0, 0, 0},
        {L"/quit", ERROR_ACCESS_DENIED, 0, 0, 0},
        {L"/postinstall /timeout:5", 0, WM_INSTALL_COMPLETE, install, 5},
        {L"/repair /timeout:7", 0, WM_INSTALL_COMPLETE, repair, 7},
        {L"/uninstall", 0, WM_INSTALL_COMPLETE, uninstall, 0},
        {L"/postinstall /quit", 0, WM_CLOSE, 0, 0}, // returns once the instance has ended
    };
    KvTest::ScopedImportPatch post(Self(), "user32.dll", "PostMessageW",
                                   reinterpret_cast<void*>(&RefusingPostMessage));
    ASSERT_TRUE(post.Active());
    g_realPost = post.Original();
    KvTest::ScopedImportPatch registry(Self(), "ADVAPI32.dll", "RegOpenKeyExW",
                                       reinterpret_cast<void*>(&RecordingRegOpenKeyExW));
    ASSERT_TRUE(registry.Active());
    g_realRegOpen = registry.Original();
    g_productKeyAccess.clear();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.commandLine << ", refused with " << c.refusal);
        g_postRefusal = c.refusal;
        g_debuggerLines.clear();
        EXPECT_EQ(static_cast<DWORD>(RunNotifier(Self(), c.commandLine)), c.refusal);
        const bool warned =
            std::any_of(g_debuggerLines.begin(), g_debuggerLines.end(), [](const std::string& line) {
                return line.rfind("W> ", 0) == 0 && line.find("not handed over") != std::string::npos;
            });
        EXPECT_EQ(warned, c.refusal != 0);
        // A refused post leaves nothing to wait for.
        const std::vector<MSG> received = running.Received(c.posted ? 1 : 0);
        ASSERT_EQ(received.size(), c.posted ? 1u : 0u);
        if (c.posted)
        {
            EXPECT_EQ(received[0].message, c.posted);
            EXPECT_EQ(received[0].wParam, c.operation);
            EXPECT_EQ(received[0].lParam, c.timeout);
        }
    }
    g_postRefusal = 0;
    // Without /locale every start reads the product locale, from the 64-bit registry view
    // where the suite's installer writes it, whatever the notifier's own architecture.
    ASSERT_FALSE(g_productKeyAccess.empty());
    for (REGSAM access : g_productKeyAccess)
        EXPECT_EQ(access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY), static_cast<REGSAM>(KEY_WOW64_64KEY));
}

// The main window arms and kills the platform's timers exactly as the lifecycle asks,
// whatever the messages say.
TEST_F(MainWndTest, TimersArmedAndKilledAsTheCountdownAsks)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    std::vector<TimerCall> atStart;
    std::vector<TimerCall> afterEarlyTick;
    int alertsBeforeRestart = 0;
    RunThen([&](HWND window) {
        atStart = g_timerCalls;
        g_timerCalls.clear();
        // Ticks before the deadline: the rest is armed again, in steps.
        SendMessageW(window, WM_TIMER, TIMER_RESTART, 0);
        clock.AdvanceMinutes(43200 - 10);
        SendMessageW(window, WM_TIMER, TIMER_RESTART, 0);
        // A timer message naming a procedure is never ours; nobody's timers do nothing.
        SendMessageW(window, WM_TIMER, TIMER_RESTART,
                     reinterpret_cast<LPARAM>(&KvTest::CShutdownFakes::FakeExitWindows));
        SendMessageW(window, WM_TIMER, 0, 0);
        SendMessageW(window, WM_TIMER, TIMER_REMINDER, 0);
        afterEarlyTick = g_timerCalls;
        g_timerCalls.clear();
        alertsBeforeRestart = AlertsOnScreen();
        clock.AdvanceMinutes(10);
        SendMessageW(window, WM_TIMER, TIMER_RESTART, 0);
    });
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 71583), 0u);
    EXPECT_EQ(atStart, (std::vector<TimerCall>{{true, TIMER_RESTART, kMaxTimerPeriodMs},
                                               {true, TIMER_FINAL_WARNING, kMaxTimerPeriodMs}}));
    EXPECT_EQ(afterEarlyTick, (std::vector<TimerCall>{{true, TIMER_RESTART, kMaxTimerPeriodMs},
                                                      {true, TIMER_FINAL_WARNING, kMaxTimerPeriodMs},
                                                      {true, TIMER_RESTART, 10 * 60000},
                                                      {true, TIMER_FINAL_WARNING, 5 * 60000}}));
    EXPECT_EQ(alertsBeforeRestart, 1);
    EXPECT_EQ(g_timerCalls,
              (std::vector<TimerCall>{{false, TIMER_RESTART, 0}, {false, TIMER_FINAL_WARNING, 0}}));
    EXPECT_EQ(m_shutdown.Requests(), 1);
    EXPECT_EQ(AlertsOnScreen(), 0); // closed before the restart
}

// The notice is what the user waits for: it is painted before the tray's images are
// drawn, and the icon and its tip follow.
TEST_F(MainWndTest, FirstNoticeComesBeforeTheTrayIcon)
{
    RunThen([](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); });
    CMainWnd mainWindow;
    EXPECT_EQ(CreateFails(mainWindow, install, false, 0), 0u);
    EXPECT_EQ(g_visibleSteps,
              (std::vector<std::string>{"notice", "painted", "images", "icon", "tip", "icon removed"}));
}

// With nothing else to do the tray waits until the notice has slid in: the shell's calls
// hold the thread, and the slide-in moves only while the thread is free. The tray's
// animation tick (every 500 ms while the installation runs) does not bring it forward.
TEST_F(MainWndTest, TrayWaitsUntilTheFirstNoticeHasSlidIn)
{
    g_closeAfterTip = true;
    // Should the tray wait for nothing, a message of this test's own after 10 s (the
    // guard) gets it set up and the test ends, failing, instead of waiting for its timeout.
    SetTimer(StepWindow(), 1, 10000, nullptr);
    CMainWnd mainWindow;
    EXPECT_EQ(CreateFails(mainWindow, install, false, 0), 0u);
    KillTimer(StepWindow(), 1);
    EXPECT_FALSE(g_guardFired);
    EXPECT_TRUE(g_arrivedAtImages);
    EXPECT_EQ(g_visibleSteps,
              (std::vector<std::string>{"notice", "painted", "images", "icon", "tip", "icon removed"}));
}

// A notice closed while it still slides in (here by another program) has the tray set
// up once it is gone.
TEST_F(MainWndTest, NoticeClosedWhileSlidingInStillGetsTheTray)
{
    g_closeAfterTip = true;
    SetTimer(StepWindow(), 1, 10000, nullptr);
    bool closedEarly = false;
    std::thread closer([&closedEarly] {
        for (int i = 0; i < 2000; ++i)
        {
            HWND alert = FindWindowW(L"KvFramework.DesktopAlert", nullptr);
            if (alert && IsWindowVisible(alert))
            {
                closedEarly = !AlertArrived();
                SendMessageW(alert, WM_CLOSE, 0, 0);
                return;
            }
            Sleep(5);
        }
    });
    CMainWnd mainWindow;
    EXPECT_EQ(CreateFails(mainWindow, install, false, 0), 0u);
    closer.join();
    KillTimer(StepWindow(), 1);
    EXPECT_FALSE(g_guardFired);
    EXPECT_TRUE(closedEarly);
    EXPECT_EQ(g_visibleSteps, (std::vector<std::string>{"notice", "images", "icon", "tip", "icon removed"}));
}

TEST_F(MainWndTest, RunningInstallationAnimatesUntilCompletion)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    std::vector<TimerCall> atStart;
    RunThen([&](HWND window) {
        atStart = g_timerCalls;
        g_timerCalls.clear();
        SendMessageW(window, WM_INSTALL_COMPLETE, install, 15);
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, install, false, 0), 0u);
    EXPECT_EQ(atStart, (std::vector<TimerCall>{{true, TIMER_TRAY_ANIMATION, 500}}));
    EXPECT_EQ(g_timerCalls, (std::vector<TimerCall>{{false, TIMER_TRAY_ANIMATION, 0},
                                                    {true, TIMER_RESTART, 15 * 60000},
                                                    {true, TIMER_FINAL_WARNING, 10 * 60000}}));
}

// Postponements count only when our own alert sends them; posted ones, and the
// close notification posted, never reach the lifecycle.
TEST_F(MainWndTest, PostponementOnlyFromTheAlertItself)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    std::vector<TimerCall> forged;
    RunThen([&](HWND window) {
        HWND popup = FindWindowW(L"KvFramework.DesktopAlert", nullptr);
        PostMessageW(window, WM_REMIND_LATER, reinterpret_cast<WPARAM>(popup), 10);
        PostMessageW(window, KvFramework::AlertClosedMessage(), 0, 0);
        SendMessageW(window, WM_REMIND_LATER, 0, 10);
        SendMessageW(window, WM_REMIND_LATER, reinterpret_cast<WPARAM>(window), 10);
        RunThen([&forged, popup](HWND main) {
            forged = g_timerCalls;
            // The close button of a notice that may be postponed postpones by 10 minutes.
            HWND dialog = GetWindow(popup, GW_CHILD);
            SendMessageW(GetDlgItem(dialog, 3003), BM_CLICK, 0, 0);
            PostMessageW(main, WM_CLOSE, 0, 0);
        });
    });
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 60), 0u);
    EXPECT_EQ(forged, (std::vector<TimerCall>{{true, TIMER_RESTART, 60 * 60000},
                                              {true, TIMER_FINAL_WARNING, 55 * 60000}}));
    EXPECT_EQ(g_timerCalls.back(), (TimerCall{true, TIMER_REMINDER, 10 * 60000}));
}

// The tray is set up inside the notice's report of its arrival, and the tray calls let
// in what other programs send: a postponement naming the notice, sent then, is still
// not the notice's own.
TEST_F(MainWndTest, PostponementSentWhileTheTrayIsSetUpIsRefused)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    g_forgeDuringTray = true;
    g_closeAfterTip = true; // nothing else may come first and set up the tray early
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 60), 0u);
    ASSERT_TRUE(g_forgedAnswered);
    ASSERT_TRUE(g_forgedAfterArrival);
    EXPECT_EQ(g_timerCalls, (std::vector<TimerCall>{{true, TIMER_RESTART, 60 * 60000},
                                                    {true, TIMER_FINAL_WARNING, 55 * 60000}}));
}

TEST_F(MainWndTest, ResumeAfterTheDeadlineShowsTheNoticeAndWaitsFiveMinutes)
{
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    HWND firstPopup = nullptr;
    HWND secondPopup = nullptr;
    RunThen([&](HWND window) {
        firstPopup = FindWindowW(L"KvFramework.DesktopAlert", nullptr);
        g_timerCalls.clear();
        clock.AdvanceMinutes(120); // the lid was closed for two hours
        SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
        secondPopup = FindWindowW(L"KvFramework.DesktopAlert", nullptr);
        SendMessageW(window, WM_TIMER, TIMER_RESTART, 0); // an overdue tick
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 15), 0u);
    EXPECT_EQ(m_shutdown.Requests(), 0);
    EXPECT_FALSE(IsWindow(firstPopup));
    EXPECT_TRUE(secondPopup);
    EXPECT_NE(secondPopup, firstPopup);
    // The notice shown again is the final warning too: its timer goes.
    EXPECT_EQ(g_timerCalls, (std::vector<TimerCall>{{true, TIMER_RESTART, 5 * 60000},
                                                    {false, TIMER_FINAL_WARNING, 0},
                                                    {true, TIMER_RESTART, 5 * 60000}}));
}

// What the shell answers about the user; the notifier asks it before each notice. A
// failed answer still leaves a state behind, which must not count.
QUERY_USER_NOTIFICATION_STATE g_userState = QUNS_ACCEPTS_NOTIFICATIONS;
HRESULT g_userStateResult = S_OK;
HRESULT WINAPI FakeUserNotificationState(QUERY_USER_NOTIFICATION_STATE* state)
{
    *state = g_userState;
    return g_userStateResult;
}

// While the user presents, the first notice waits and the shell is asked again every
// 30 seconds; the icon and the countdown start as ever. The final warning does not wait.
TEST_F(MainWndTest, NoticesWaitWhileTheUserPresents)
{
    KvTest::ScopedImportPatch userState{Self(), "shell32.dll", "SHQueryUserNotificationState",
                                        reinterpret_cast<void*>(&FakeUserNotificationState)};
    ASSERT_TRUE(userState.Active());
    g_userState = QUNS_PRESENTATION_MODE;
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    std::vector<TimerCall> atStart;
    int alertsWhilePresenting = -1;
    int alertsAfter = -1;
    std::vector<std::string> stepsAtStart;
    RunThen([&](HWND window) {
        atStart = g_timerCalls;
        stepsAtStart = g_visibleSteps;
        alertsWhilePresenting = AlertsOnScreen();
        SendMessageW(window, WM_TIMER, TIMER_NOTICE_WAIT, 0); // still presenting
        g_userState = QUNS_ACCEPTS_NOTIFICATIONS;
        g_timerCalls.clear();
        SendMessageW(window, WM_TIMER, TIMER_NOTICE_WAIT, 0);
        alertsAfter = AlertsOnScreen();
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 30), 0u);
    EXPECT_EQ(atStart, (std::vector<TimerCall>{{true, TIMER_RESTART, 30 * 60000},
                                               {true, TIMER_NOTICE_WAIT, kNoticeWaitPeriodMs},
                                               {true, TIMER_FINAL_WARNING, 25 * 60000}}));
    EXPECT_EQ(stepsAtStart, (std::vector<std::string>{"images", "icon", "tip"}));
    EXPECT_EQ(alertsWhilePresenting, 0);
    EXPECT_EQ(g_timerCalls, (std::vector<TimerCall>{{false, TIMER_NOTICE_WAIT, 0}}));
    EXPECT_EQ(alertsAfter, 1);
}

// A completion while the set-up still runs COM: one notice, the installation's countdown.
TEST_F(MainWndTest, CompletionDuringStartUpOpensOneNotice)
{
    g_completeDuringCom = true;
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    int alerts = 0;
    RunThen([&](HWND window) {
        alerts = AlertsOnScreen();
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, install, false, 0), 0u);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(g_timerCalls, (std::vector<TimerCall>{{true, TIMER_RESTART, 15 * 60000},
                                                    {true, TIMER_FINAL_WARNING, 10 * 60000}}));
}

// A notice that could not be made is made at the next double click.
TEST_F(MainWndTest, FailedNoticeIsTriedAgain)
{
    g_failAlerts = true;
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    int before = -1;
    int after = -1;
    RunThen([&](HWND window) {
        before = AlertsOnScreen();
        g_failAlerts = false;
        SendMessageW(window, WM_TRAY_CALLBACK, 1, WM_LBUTTONDBLCLK);
        SendMessageW(window, WM_TRAY_CALLBACK, 1, WM_LBUTTONDBLCLK);
        after = AlertsOnScreen();
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 0), 0u);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
}

// What the notifier takes from whom: the one table of the message filter.
TEST(MessageFilter, WhatIsTakenFromWhom)
{
    using Origin = MessageOrigin;
    HWND alert = reinterpret_cast<HWND>(0x1234);
    HWND other = reinterpret_cast<HWND>(0x5678);
    const WPARAM alertId = reinterpret_cast<WPARAM>(alert);
    const UINT closed = KvFramework::AlertClosedMessage();
    const UINT arrived = KvFramework::AlertArrivedMessage();
    struct Case
    {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        Origin origin;
        HWND reporter;
        bool accepted;
    };
    const Case cases[] = {
        {"our timer, from the queue", WM_TIMER, TIMER_RESTART, 0, Origin::Posted, nullptr, true},
        {"a timer naming a procedure, posted", WM_TIMER, TIMER_RESTART, 0x401000, Origin::Posted, nullptr,
         false},
        {"a timer naming a procedure, sent", WM_TIMER, TIMER_REMINDER, 0x401000, Origin::OtherThread, nullptr,
         false},
        {"a timer naming a procedure, here", WM_TIMER, 1, 0x401000, Origin::ThisThread, nullptr, false},
        {"postponement of the alert reporting", WM_REMIND_LATER, alertId, 10, Origin::ThisThread, alert,
         true},
        {"postponement naming another alert", WM_REMIND_LATER, reinterpret_cast<WPARAM>(other), 10,
         Origin::ThisThread, alert, false},
        {"postponement outside a report", WM_REMIND_LATER, alertId, 10, Origin::ThisThread, nullptr, false},
        {"postponement posted", WM_REMIND_LATER, alertId, 10, Origin::Posted, nullptr, false},
        {"postponement sent by another program", WM_REMIND_LATER, alertId, 10, Origin::OtherThread, nullptr,
         false},
        {"close report of our alert", closed, 0, 0x10, Origin::ThisThread, alert, true},
        {"close report outside a report", closed, 0, 0x10, Origin::ThisThread, nullptr, false},
        {"close report posted", closed, 0, 0x10, Origin::Posted, nullptr, false},
        {"close report sent by another program", closed, 0, 0x10, Origin::OtherThread, nullptr, false},
        {"arrival report of our alert", arrived, 0, 0x10, Origin::ThisThread, alert, true},
        {"arrival report posted", arrived, 0, 0x10, Origin::Posted, nullptr, false},
        {"arrival report sent by another program", arrived, 0, 0x10, Origin::OtherThread, nullptr, false},
        {"end of session sent by Windows", WM_ENDSESSION, TRUE, 0, Origin::OtherThread, nullptr, true},
        {"end of session posted", WM_ENDSESSION, TRUE, 0, Origin::Posted, nullptr, false},
        {"query end of session posted", WM_QUERYENDSESSION, 0, 0, Origin::Posted, nullptr, false},
        {"completion from a later start", WM_INSTALL_COMPLETE, install, 15, Origin::Posted, nullptr, true},
        {"completion sent", WM_INSTALL_COMPLETE, install, 15, Origin::OtherThread, nullptr, true},
        {"/quit", WM_CLOSE, 0, 0, Origin::Posted, nullptr, true},
        {"tray callback", WM_TRAY_CALLBACK, 1, WM_LBUTTONDBLCLK, Origin::OtherThread, nullptr, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAcceptedMessage(c.message, c.wParam, c.lParam, c.origin, c.reporter), c.accepted)
            << c.what;
}

// A report of one of our alerts is our own send, even while the message that led to
// it (another program's WM_CLOSE) was sent from elsewhere.
std::optional<MessageOrigin> g_withReport;
std::optional<MessageOrigin> g_withoutReport;

LRESULT CALLBACK RecordOrigins(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 1)
    {
        g_withReport = CurrentMessageOrigin(KvFramework::TakeOwnReport(message, wParam, lParam));
        return 0;
    }
    if (message != WM_APP)
        return DefWindowProcW(window, message, wParam, lParam);
    g_withoutReport = CurrentMessageOrigin(nullptr);
    KvFramework::SendOwnReport(window, window, WM_APP + 1, 0, 0);
    return 0;
}

TEST(MessageFilter, ReportIsOursWhateverLedToIt)
{
    EXPECT_EQ(CurrentMessageOrigin(nullptr), MessageOrigin::ThisThread); // not inside any send
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = RecordOrigins;
    windowClass.hInstance = Self();
    windowClass.lpszClassName = L"KvTest.Origins";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr,
                                  Self(), nullptr);
    ASSERT_NE(window, nullptr);
    // Another thread sends, as another program would; this thread answers while it pumps.
    std::thread sender([window] { SendMessageW(window, WM_APP, 0, 0); });
    for (int i = 0; i < 500 && !g_withReport; ++i)
    {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    sender.join();
    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, Self());
    EXPECT_EQ(g_withoutReport, MessageOrigin::OtherThread);
    EXPECT_EQ(g_withReport, MessageOrigin::ThisThread);
}

// The exit code of a run whose restart Windows refused, as the installer sees it: the
// whole program from its entry, with the clock's ticks moved past the deadline.
ULONGLONG g_ticksAhead = 0;
void* g_realTickCount = nullptr;
ULONGLONG WINAPI TickCountAhead()
{
    return reinterpret_cast<decltype(&GetTickCount64)>(g_realTickCount)() + g_ticksAhead;
}

TEST_F(MainWndTest, RunWhoseRestartWasRefusedExitsWithTheRefusal)
{
    KvTest::ScopedImportPatch ticks(Self(), "kernel32.dll", "GetTickCount64",
                                    reinterpret_cast<void*>(&TickCountAhead));
    ASSERT_TRUE(ticks.Active());
    g_realTickCount = ticks.Original();
    g_ticksAhead = 0;
    m_shutdown.Refuse(ERROR_PRIVILEGE_NOT_HELD);
    RunThen([](HWND mainWindow) {
        g_ticksAhead = 17 * 60000;
        SendMessageW(mainWindow, WM_TIMER, TIMER_RESTART, 0);
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(static_cast<DWORD>(RunNotifier(Self(), L"/repair /timeout:16")),
              static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_EQ(m_shutdown.Requests(), 2); // the request, then the forced fallback
}

// A shell that cannot say whether the user presents keeps nothing waiting: the first
// notice shows at once, even though the failed answer's state says "presenting".

TEST(UserNotificationState, ShellThatCannotTellKeepsNothingWaiting)
{
    KvTest::ScopedImportPatch userState{Self(), "shell32.dll", "SHQueryUserNotificationState",
                                        reinterpret_cast<void*>(&FakeUserNotificationState)};
    ASSERT_TRUE(userState.Active());
    const struct
    {
        HRESULT result;
        bool busy;
    } cases[] = {{S_OK, true}, {E_FAIL, false}, {E_NOTIMPL, false}, {S_FALSE, true}};
    g_userState = QUNS_PRESENTATION_MODE;
    for (const auto& c : cases)
    {
        g_userStateResult = c.result;
        EXPECT_EQ(CShellUserNotificationState().UserBusy(), c.busy) << std::hex << c.result;
    }
    g_userStateResult = S_OK;
}

TEST_F(MainWndTest, FailedUserStateQueryShowsTheNotice)
{
    KvTest::ScopedImportPatch userState{Self(), "shell32.dll", "SHQueryUserNotificationState",
                                        reinterpret_cast<void*>(&FakeUserNotificationState)};
    ASSERT_TRUE(userState.Active());
    g_userState = QUNS_PRESENTATION_MODE;
    g_userStateResult = E_FAIL;
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    int alertsAtStart = -1;
    RunThen([&](HWND window) {
        alertsAtStart = AlertsOnScreen();
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 30), 0u);
    g_userStateResult = S_OK;
    EXPECT_EQ(alertsAtStart, 1);
}

// A timer message that names a procedure, posted by anyone, never reaches
// DispatchMessageW in the notifier's loop: dispatched, it would call that procedure. The
// procedure here leaves a mark, and is one this thread registered, so dispatching the
// message does call it (shown first, outside the notifier's loop).
int g_marks = 0;
void CALLBACK LeaveMark(HWND, UINT, UINT_PTR, DWORD)
{
    ++g_marks;
}

TEST_F(MainWndTest, ForgedTimerProcedureIsNeverCalled)
{
    const auto setTimer = Real<decltype(&SetTimer)>("SetTimer");
    const auto killTimer = Real<decltype(&KillTimer)>("KillTimer");
    ASSERT_NE(setTimer(StepWindow(), 77, 3600000, LeaveMark), 0u);
    g_marks = 0;
    MSG forged{StepWindow(), WM_TIMER, 77, reinterpret_cast<LPARAM>(&LeaveMark), GetTickCount(), {}};
    DispatchMessageW(&forged);
    ASSERT_EQ(g_marks, 1) << "the platform does not call a timer message's procedure";

    g_marks = 0;
    RunThen([](HWND window) {
        PostMessageW(window, WM_TIMER, TIMER_RESTART, reinterpret_cast<LPARAM>(&LeaveMark));
        PostMessageW(window, WM_TIMER, 77, reinterpret_cast<LPARAM>(&LeaveMark));
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    KvTest::CFakeClock clock(CDateTime::Now().Days());
    CMainWnd mainWindow(clock);
    EXPECT_EQ(CreateFails(mainWindow, repair, true, 30), 0u);
    killTimer(StepWindow(), 77);
    EXPECT_EQ(g_marks, 0);
    EXPECT_EQ(m_shutdown.Requests(), 0);
}

// Faults Wine cannot make, each with the platform call replaced: the whole program
// survives it, writes trace lines, never restarts before the time it showed and, when it
// runs at all, restarts once that time has come.
LSTATUS APIENTRY RefusedRegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY key)
{
    if (key)
        *key = nullptr;
    return ERROR_ACCESS_DENIED;
}

TEST_F(MainWndTest, FaultsLeaveTheRestartPromise)
{
    const CDebuggerTrace trace;
    ASSERT_TRUE(trace.Active());
    KvTest::ScopedImportPatch ticks(Self(), "kernel32.dll", "GetTickCount64",
                                    reinterpret_cast<void*>(&TickCountAhead));
    ASSERT_TRUE(ticks.Active());
    g_realTickCount = ticks.Original();
    enum class Fault
    {
        RegistryRefused,
        NoTray,
        ComRefused
    };
    const struct
    {
        const char* what;
        Fault fault;
        uint32_t exitCode;
        int restarts;
    } cases[] = {
        {"registry read refused", Fault::RegistryRefused, 0, 1},
        {"no tray", Fault::NoTray, 0, 1},
        {"COM refused", Fault::ComRefused, static_cast<uint32_t>(E_ACCESSDENIED), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_ticksAhead = 0;
        g_debuggerLines.clear();
        KvTest::CShutdownFakes shutdown;
        std::optional<KvTest::ScopedImportPatch> registry;
        if (c.fault == Fault::RegistryRefused)
            registry.emplace(Self(), "advapi32.dll", "RegOpenKeyExW",
                             reinterpret_cast<void*>(&RefusedRegOpenKeyExW));
        g_noShell = c.fault == Fault::NoTray;
        g_coInitializeResult = c.fault == Fault::ComRefused ? E_ACCESSDENIED : S_OK;
        int restartsBeforeTheTime = -1;
        if (c.fault != Fault::ComRefused)
            RunThen([&](HWND mainWindow) {
                g_ticksAhead = 10 * 60000;
                SendMessageW(mainWindow, WM_TIMER, TIMER_RESTART, 0);
                restartsBeforeTheTime = shutdown.Requests();
                // Half a minute past the 16-minute deadline: well inside the minute after which a
                // tick counts as late (slept through), however slow the start was.
                g_ticksAhead = 16 * 60000 + 30000;
                SendMessageW(mainWindow, WM_TIMER, TIMER_RESTART, 0);
                // A run that did not restart would wait for ever: it is ended, and the count
                // of restart requests tells.
                if (shutdown.Requests() == restartsBeforeTheTime && IsWindow(mainWindow))
                    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
            });
        EXPECT_EQ(static_cast<uint32_t>(RunNotifier(Self(), L"/repair /timeout:16")), c.exitCode);
        registry.reset();
        g_noShell = false;
        EXPECT_EQ(shutdown.Requests(), c.restarts);
        if (c.restarts > 0)
        {
            EXPECT_EQ(restartsBeforeTheTime, 0);
        }
        EXPECT_FALSE(g_debuggerLines.empty());
        if (c.exitCode != 0)
        {
            EXPECT_TRUE(std::any_of(g_debuggerLines.begin(), g_debuggerLines.end(),
                                    [](const std::string& line) { return line.rfind("W> ", 0) == 0; }));
        }
        // The window of a run that restarted outlives its object; the next run makes its own.
        if (HWND window = FindWindowW(kMainWindowClass, nullptr))
            DestroyWindow(window);
        UnregisterClassW(kMainWindowClass, Self());
    }
}

} // namespace
