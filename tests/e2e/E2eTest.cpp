// The notifier as the installer and a user meet it: the real KvTrayNotify.exe,
// driven through the UI probe, checked from its live windows and trace files.
#include "RegistryPaths.h"
#include "NotifierRun.h"
#include "Probe.h"

#include "AlertText.h"
#include "ClassWindow.h"
#include "InstanceClaim.h"
#include "KvHandle.h"
#include "DateTime.h"
#include "NotifierValues.h"
#include "ProcessStart.h"
#include "RestartTrace.h"
#include "TempFolder.h"
#include "ThreadLanguage.h"

#include <shellapi.h>

#include <gmock/gmock.h>
#include <algorithm>
#include <memory>
#include <gtest/gtest.h>

#include <cstdio>

using namespace KvE2e;
using namespace KvProbe;
using ::testing::Contains;
using ::testing::Not;

namespace
{

constexpr DWORD kShowMs = 10000;
constexpr DWORD kExitMs = 10000;
// Long enough for a posted message to be handled and a pop-up to be made.
constexpr DWORD kQuietMs = 1500;
constexpr LCID kRussian = 1049;
constexpr LCID kEnglish = 1033;

std::wstring NoticeText(OperationCode op, bool completed, const CDateTime& deadline, LCID lcid)
{
    // Texts are composed in the language the notifier was started with.
    KvTest::CThreadLanguageScope language(LANGIDFROMLCID(lcid));
    return CAlertText(op, completed, deadline, false, CDateTime::Now()).Text();
}

// The deadline is now plus the timeout in whole seconds, taken somewhere between
// `from` and `to`: the notice must carry one of those times.
bool IsRestartNotice(const std::wstring& message, OperationCode op, const CDateTime& from,
                     const CDateTime& to, int32_t timeoutMinutes, LCID lcid)
{
    constexpr double secondDays = 1.0 / 86400.0;
    for (double days = from.Days(); days <= to.Days() + secondDays / 2; days += secondDays)
    {
        if (message == NoticeText(op, true, CDateTime(days).PlusMinutes(timeoutMinutes), lcid))
            return true;
    }
    return false;
}

// A trace line without its "[process:thread] " header and indentation.
std::vector<std::wstring> Messages(const CTraceCapture& trace, const wchar_t* traceName)
{
    std::vector<std::wstring> messages;
    for (std::wstring line : trace.Lines(traceName))
    {
        if (!line.empty() && line[0] == L'[')
            line.erase(0, line.find(L"] ") + 2);
        line.erase(0, line.find_first_not_of(L' '));
        messages.push_back(line);
    }
    return messages;
}

size_t CountOf(const std::vector<std::wstring>& messages, const std::wstring& message)
{
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
}

// Milliseconds from now to a local time (negative once it has passed).
int64_t MillisecondsUntil(const CDateTime& when)
{
    SYSTEMTIME local{};
    GetLocalTime(&local);
    const double fraction = local.wMilliseconds / 86400000.0;
    return static_cast<int64_t>((when.Days() - CDateTime::Now().Days() - fraction) * 86400000.0);
}

bool NoAlertWithin(DWORD processId, DWORD ms)
{
    return !WaitUntil([&] { return !ReadAlerts(processId).empty(); }, ms);
}

class E2e : public ::testing::Test
{
  protected:
    void SetUp() override { EnsureNoNotifier(); }
    // A failure that only a loaded machine shows is explained by what the notifier
    // traced: the end of both logs goes into the test's output.
    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (const wchar_t* name : {L"KvTrayNotify", L"KvInstallLib"})
        {
            const std::vector<std::wstring> lines = m_trace.Lines(name);
            const size_t first = lines.size() > kTracedLinesShown ? lines.size() - kTracedLinesShown : 0;
            std::printf("--- last %zu of %zu lines of %ls.log\n", lines.size() - first, lines.size(), name);
            for (size_t i = first; i < lines.size(); ++i)
                std::printf("%ls\n", lines[i].c_str());
        }
    }
    static constexpr size_t kTracedLinesShown = 80;

    // Starts the notifier and waits for its first alert.
    std::optional<AlertView> StartWithAlert(CNotifierRun& notifier)
    {
        if (!notifier.Started())
            return std::nullopt;
        return WaitForAlert(notifier.ProcessId(), kShowMs);
    }

    CTraceCapture m_trace;
    std::vector<std::unique_ptr<CNotifierRun>> m_runs;
};

// The run an administrator sees when the installer installs and then restarts.
TEST_F(E2e, TypicalRunFromInstallationToRestart)
{
    // 1. The installation starts: progress alert, no postponement.
    CNotifierRun notifier(L"/install /locale:ru-RU");
    std::optional<AlertView> progress = StartWithAlert(notifier);
    ASSERT_TRUE(progress);
    const DWORD pid = notifier.ProcessId();
    EXPECT_EQ(progress->title, L"Korvessa");
    EXPECT_EQ(progress->message, NoticeText(install, false, CDateTime::Invalid(), kRussian));
    EXPECT_FALSE(progress->reminderShown);
    // The icon follows the first notice, which is painted first: in a prefix's first run
    // (CI's fresh one) it was not there yet when the notice had slid in.
    EXPECT_TRUE(WaitUntil([] { return CountTrayIcons() == 1; }, kShowMs))
        << CountTrayIcons() << " tray icons";

    // 2. The installer's post call hands completion to the running instance.
    const CDateTime before = CDateTime::Now();
    CNotifierRun post(L"/postinstall /timeout:16");
    EXPECT_EQ(post.WaitForExit(kExitMs), 0u);

    // 3. The restart notice replaces the progress alert and offers postponement.
    std::optional<AlertView> notice = WaitForAlert(pid, kShowMs, progress->popup);
    const CDateTime after = CDateTime::Now();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(IsRestartNotice(notice->message, install, before, after, 16, kRussian)) << notice->message;
    EXPECT_TRUE(notice->reminderShown);
    EXPECT_FALSE(IsWindow(progress->popup));

    // 4. "After 10 min": the notice goes away and comes back with the reminder.
    ASSERT_TRUE(ChooseReminder(notice->dialog, 0, kShowMs));
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));

    // 5. The reminder fires (now, not in 10 minutes): the same notice again.
    ASSERT_TRUE(PostToNotifier(WM_TIMER, kTimerReminder, 0));
    std::optional<AlertView> reminder = WaitForAlert(pid, kShowMs, notice->popup);
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->message, notice->message);

    // 6. A restart tick before the deadline (here one posted from outside) only waits
    //    for the rest: the notice stays, the program runs on.
    ASSERT_TRUE(PostToNotifier(WM_TIMER, kTimerRestart, 0));
    EXPECT_FALSE(notifier.WaitForExit(kQuietMs));
    EXPECT_TRUE(IsWindow(reminder->popup));
    EXPECT_EQ(CountTrayIcons(), 1);
    EXPECT_THAT(Messages(m_trace, L"KvInstallLib"),
                Not(Contains(std::wstring(KvTest::kRestartRequestedLine))));
    const std::vector<std::wstring> messages = Messages(m_trace, L"KvTrayNotify");
    EXPECT_EQ(CountOf(messages, L"WM_INSTALL_COMPLETE"), 1u);
}

// The countdown runs out by itself, at the time the notice shows and not before:
// the notice closes, the restart is asked for, the icon goes, the program ends.
TEST_F(E2e, RestartComesAtTheDeadlineShown)
{
    const CDateTime before = CDateTime::Now();
    CNotifierRun notifier(L"/repair /timeout:1 /locale:ru-RU");
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice);
    const CDateTime after = CDateTime::Now();
    EXPECT_TRUE(IsRestartNotice(notice->message, repair, before, after, 1, kRussian)) << notice->message;
    const CDateTime earliest = before.PlusMinutes(1);

    // Ten seconds before the deadline: everything still there.
    while (MillisecondsUntil(earliest) > 10000)
        Sleep(500);
    EXPECT_TRUE(notifier.Running());
    EXPECT_TRUE(IsWindow(notice->popup));
    EXPECT_EQ(CountTrayIcons(), 1);
    EXPECT_THAT(Messages(m_trace, L"KvInstallLib"),
                Not(Contains(std::wstring(KvTest::kRestartRequestedLine))));

    EXPECT_EQ(notifier.WaitForExit(30000), 0u);
    EXPECT_GE(MillisecondsUntil(earliest), -30000);
    EXPECT_LE(MillisecondsUntil(earliest), 0); // not a moment early
    EXPECT_FALSE(IsWindow(notice->popup));
    EXPECT_EQ(CountTrayIcons(), 0);
    EXPECT_EQ(CountOf(Messages(m_trace, L"KvInstallLib"), KvTest::kRestartRequestedLine), 1u);
}

// Fewer than 10 minutes before the restart (after the 5-minute margin) nothing
// can be postponed, and closing the notice only closes it.
TEST_F(E2e, NoPostponementUnderTenMinutes)
{
    CNotifierRun notifier(L"/install /locale:ru-RU");
    std::optional<AlertView> progress = StartWithAlert(notifier);
    ASSERT_TRUE(progress);
    const DWORD pid = notifier.ProcessId();
    ASSERT_TRUE(PostToNotifier(kInstallComplete, install, 14));
    std::optional<AlertView> notice = WaitForAlert(pid, kShowMs, progress->popup);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->reminderShown);

    ASSERT_TRUE(PressButton(notice->dialog, kCloseButton));
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));
    // No reminder was armed: its timer does not bring the notice back...
    ASSERT_TRUE(PostToNotifier(WM_TIMER, kTimerReminder, 0));
    EXPECT_TRUE(NoAlertWithin(pid, kQuietMs));
    // ...but a double click on the tray icon does.
    ASSERT_TRUE(PostToNotifier(kTrayCallback, 1, WM_LBUTTONDBLCLK));
    std::optional<AlertView> again = WaitForAlert(pid, kShowMs, notice->popup);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message, notice->message);
}

// No ambush: a notice the user closed at once comes back by itself 5 minutes before
// the restart, naming the same time, and the restart comes at that time. (About six
// minutes of real time: the notifier runs on the real clock. It is the fourth test of
// this file, so GoogleTest's round robin gives it to the second shard, which runs in
// a prefix of its own beside everything else.)
TEST_F(E2e, FinalWarningBringsTheNoticeBackBeforeTheRestart)
{
    const CDateTime before = CDateTime::Now();
    CNotifierRun notifier(L"/repair /timeout:6 /locale:en-US");
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice);
    const CDateTime after = CDateTime::Now();
    const DWORD pid = notifier.ProcessId();
    EXPECT_TRUE(IsRestartNotice(notice->message, repair, before, after, 6, kEnglish)) << notice->message;
    ASSERT_TRUE(PostMessageW(notice->popup, WM_CLOSE, 0, 0));
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));

    std::optional<AlertView> warning = WaitForAlert(pid, 2 * 60000, notice->popup);
    ASSERT_TRUE(warning);
    EXPECT_LE(MillisecondsUntil(before.PlusMinutes(1)), 0); // not before its minute
    EXPECT_EQ(warning->message, notice->message);
    EXPECT_FALSE(warning->reminderShown);
    EXPECT_TRUE(
        m_trace.Contains(L"KvTrayNotify", L"final warning: the notice is shown again before the restart"));

    const CDateTime earliest = before.PlusMinutes(6);
    EXPECT_EQ(notifier.WaitForExit(6 * 60000), 0u);
    EXPECT_LE(MillisecondsUntil(earliest), 0); // not a moment early
    EXPECT_GE(MillisecondsUntil(earliest), -30000);
    EXPECT_EQ(CountOf(Messages(m_trace, L"KvInstallLib"), KvTest::kRestartRequestedLine), 1u);
}

// The window with the keyboard focus on the thread of `window`.
HWND FocusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Another program the user types in: Wine's own editor, its edit box holding the keyboard.
class CEditorRun
{
  public:
    CEditorRun()
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!KvTest::StartProcess(nullptr, L"notepad.exe", FALSE, 0, nullptr, startup, m_process))
            return;
        WaitForInputIdle(m_process.process.Get(), kShowMs);
        WaitUntil(
            [&] {
                m_window = FindOwnWindow();
                m_edit = m_window ? FindWindowExW(m_window, nullptr, L"Edit", nullptr) : nullptr;
                return m_edit != nullptr;
            },
            kShowMs);
    }
    ~CEditorRun()
    {
        if (m_process.process)
        {
            TerminateProcess(m_process.process.Get(), 0);
            WaitForSingleObject(m_process.process.Get(), kExitMs);
        }
    }
    CEditorRun(const CEditorRun&) = delete;
    CEditorRun& operator=(const CEditorRun&) = delete;

    HWND Window() const { return m_window; }
    // Brings the editor to the front with the keyboard in its edit box, as the user has it.
    bool TakeKeyboard() const
    {
        SetForegroundWindow(m_window);
        return WaitUntil([&] { return HasKeyboard(); }, kShowMs);
    }
    bool HasKeyboard() const
    {
        return m_edit && GetForegroundWindow() == m_window && FocusOf(m_window) == m_edit;
    }

  private:
    HWND FindOwnWindow() const
    {
        HWND found = nullptr;
        for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, nullptr); window && !found;
             window = FindWindowExW(nullptr, window, nullptr, nullptr))
            if (ProcessOf(window) == m_process.processId && IsWindowVisible(window) &&
                FindWindowExW(window, nullptr, L"Edit", nullptr))
                found = window;
        return found;
    }

    KvTest::CStartedProcess m_process;
    HWND m_window = nullptr;
    HWND m_edit = nullptr;
};

// A notice never takes the keyboard on its own: the program the user types in keeps the
// foreground and its focus while the notice appears. Enter on the tray icon (the shell's
// key-select) brings the notice forward with the focus on "Remind me later", and real
// keys then operate it.
TEST_F(E2e, NoticeLeavesTheKeyboardWithTheUsersProgramUntilAskedFor)
{
    CEditorRun editor;
    ASSERT_NE(editor.Window(), nullptr) << "Wine's editor did not start";
    ASSERT_TRUE(editor.TakeKeyboard());

    CNotifierRun notifier(L"/repair /timeout:30 /locale:en-US");
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice);
    ASSERT_TRUE(notice->reminderShown);
    // Long enough for a notice that would take the keyboard to have taken it.
    EXPECT_FALSE(WaitUntil([&] { return !editor.HasKeyboard(); }, kQuietMs))
        << "foreground " << GetForegroundWindow() << ", focus " << FocusOf(editor.Window());

    ASSERT_TRUE(PostToNotifier(kTrayCallback, 1, NIN_KEYSELECT));
    const HWND reminder = GetDlgItem(notice->dialog, kReminderButton);
    EXPECT_TRUE(WaitUntil(
        [&] { return GetForegroundWindow() == notice->popup && FocusOf(notice->popup) == reminder; },
        kShowMs))
        << "foreground " << GetForegroundWindow() << ", focus " << FocusOf(notice->popup);

    // Escape, typed for real, closes the notice that now has the keyboard.
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(notifier.ProcessId()).empty(); }, kShowMs));
}

// Automation and accessibility tools close a notice with WM_CLOSE or press its buttons
// with BM_CLICK, sent from their own process. The notifier follows as it follows a
// user: a double click shows the closed notice again, the close button postpones by 10
// minutes and the reminder brings the notice back, and a postponement chosen from the
// menu is taken.
TEST_F(E2e, NoticeClosedOrPressedByAnotherProgramIsFollowed)
{
    CNotifierRun notifier(L"/repair /timeout:300 /locale:en-US");
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice);
    const DWORD pid = notifier.ProcessId();
    const auto traced = [&](const std::wstring& start) {
        return WaitUntil(
            [&] {
                for (const std::wstring& message : Messages(m_trace, L"KvTrayNotify"))
                    if (message.rfind(start, 0) == 0)
                        return true;
                return false;
            },
            kShowMs);
    };

    SendMessageW(notice->popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));
    ASSERT_TRUE(PostToNotifier(kTrayCallback, 1, WM_LBUTTONDBLCLK));
    std::optional<AlertView> again = WaitForAlert(pid, kShowMs, notice->popup);
    ASSERT_TRUE(again) << "the notice closed by another program left the notifier blind";

    SendMessageW(GetDlgItem(again->dialog, kCloseButton), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));
    EXPECT_TRUE(traced(L"postponed by 10 minutes; reminder at "));
    ASSERT_TRUE(PostToNotifier(WM_TIMER, kTimerReminder, 0));
    std::optional<AlertView> reminded = WaitForAlert(pid, kShowMs, again->popup);
    ASSERT_TRUE(reminded) << "the postponement was lost";

    // The menu is modal: the click is sent without waiting for it.
    SendNotifyMessageW(GetDlgItem(reminded->dialog, kReminderButton), BM_CLICK, 0, 0);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (menu = FindPopupMenu(pid)) != nullptr; }, kShowMs));
    ASSERT_TRUE(PickMenuItem(menu, 1, kShowMs));
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));
    EXPECT_TRUE(traced(L"postponed by 60 minutes; reminder at "));
}

TEST_F(E2e, QuitClosesTheRunningInstanceAtOnce)
{
    CNotifierRun notifier(L"/install /locale:ru-RU");
    ASSERT_TRUE(StartWithAlert(notifier));
    EXPECT_TRUE(WaitUntil([] { return CountTrayIcons() == 1; }, kShowMs)); // the icon follows the notice
    const ULONGLONG start = GetTickCount64();
    CNotifierRun quit(L"/quit");
    EXPECT_EQ(quit.WaitForExit(kExitMs), 0u);
    EXPECT_LT(GetTickCount64() - start, 3000u);
    EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);
    EXPECT_EQ(CountTrayIcons(), 0);
    // Removed when the window is destroyed and once more after the loop.
    EXPECT_GE(CountOf(Messages(m_trace, L"KvTrayNotify"), L"CTrayIcon::KillIcon"), 2u);
    EXPECT_THAT(Messages(m_trace, L"KvInstallLib"),
                Not(Contains(std::wstring(KvTest::kRestartRequestedLine))));
}

// When the shell rebuilds its notification area (a restarted Explorer broadcasts
// "TaskbarCreated"), the running program puts its icon back. Wine's tray host cannot be
// restarted under a running program (its desktop goes with it), so the icon is taken
// out of Wine's tray as a rebuilt area would have lost it, and the broadcast is sent.
TEST_F(E2e, IconComesBackWhenTheNotificationAreaIsRebuilt)
{
    CNotifierRun notifier(L"/install /locale:en-US");
    ASSERT_TRUE(StartWithAlert(notifier));
    HWND mainWindow = FindNotifier();
    ASSERT_TRUE(mainWindow);
    ASSERT_TRUE(WaitUntil([] { return CountTrayIcons() == 1; }, kShowMs)); // the icon follows the notice
    NOTIFYICONDATAW lost{};
    lost.cbSize = sizeof(lost);
    lost.hWnd = mainWindow;
    lost.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &lost));
    ASSERT_TRUE(WaitUntil([] { return CountTrayIcons() == 0; }, kShowMs));

    const ULONGLONG start = GetTickCount64();
    SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(WaitUntil([] { return CountTrayIcons() == 1; }, kShowMs));
    const ULONGLONG backAfterMs = GetTickCount64() - start;
    EXPECT_LT(backAfterMs, 3000u);
    RecordProperty("IconBackAfterMs", static_cast<int>(backAfterMs));
    // One icon, not two, even when the broadcast comes again.
    SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_FALSE(WaitUntil([] { return CountTrayIcons() != 1; }, kQuietMs));
    EXPECT_GE(CountOf(Messages(m_trace, L"KvTrayNotify"), L"TaskbarCreated"), 2u);

    ASSERT_TRUE(PostToNotifier(WM_CLOSE, 0, 0));
    EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);
    EXPECT_EQ(CountTrayIcons(), 0);
}

// The main window ends the program on WM_CLOSE and on its exit command only.
TEST_F(E2e, OnlyCloseAndExitCommandEndTheProgram)
{
    struct Case
    {
        UINT message;
        WPARAM wParam;
        bool ends;
    };
    const Case cases[] = {
        {WM_COMMAND, 106, false},     // another command
        {WM_ENDSESSION, TRUE, false}, // only Windows sends it; posted, it is another program's
        {WM_TIMER, 1, false},         // a timer of nobody's
        {WM_COMMAND, 105, true},      // the exit command
        {WM_CLOSE, 0, true},          // a /quit start
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "message " << c.message << ", wParam " << c.wParam);
        if (!FindNotifier())
        {
            CNotifierRun* started = new CNotifierRun(L"/postinstall /locale:ru-RU");
            m_runs.emplace_back(started);
            ASSERT_TRUE(StartWithAlert(*started));
        }
        CNotifierRun& notifier = *m_runs.back();
        ASSERT_TRUE(PostToNotifier(c.message, c.wParam, 0));
        if (c.ends)
        {
            EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);
            EXPECT_EQ(CountTrayIcons(), 0);
        }
        else
        {
            EXPECT_FALSE(notifier.WaitForExit(kQuietMs));
            EXPECT_EQ(CountTrayIcons(), 1);
        }
    }
}

TEST_F(E2e, QuitWithoutInstanceWaitsAboutSixSeconds)
{
    const ULONGLONG start = GetTickCount64();
    CNotifierRun quit(L"/quit");
    ASSERT_TRUE(quit.Started());
    EXPECT_EQ(quit.WaitForExit(20000), 0u);
    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_GE(elapsed, 5900u);
    EXPECT_LT(elapsed, 12000u);
    EXPECT_FALSE(FindNotifier());
}

// A window of the notifier's class in this test program, which records what reaches it.
class CInstanceStandIn
{
  public:
    HWND Window() const { return m_window.Window(); }

    // Pumps messages until the start has ended, or `ms` passed; what reached the window.
    std::vector<MSG> Receive(CNotifierRun& start, DWORD ms = kExitMs)
    {
        s_received.clear();
        const ULONGLONG end = GetTickCount64() + ms;
        while (GetTickCount64() < end)
        {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            if (!start.Running())
            {
                if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
                    break;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        return s_received;
    }

  private:
    static LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_CLOSE || message == WM_INSTALL_COMPLETE)
        {
            s_received.push_back(MSG{window, message, wParam, lParam, 0, {}});
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static inline std::vector<MSG> s_received;
    KvTest::CClassWindow m_window{kMainWindowClass, Record};
};

// Any program of the session can make a window of the notifier's class. A later start
// takes only a window whose process runs the notifier itself for the running instance:
// it never hands its command to the stand-in, becomes the instance itself (its notice
// shows), and a /quit start then ends that one.
TEST_F(E2e, WindowOfOurClassInAnotherProgramIsNotTheRunningInstance)
{
    CInstanceStandIn instance;
    ASSERT_NE(instance.Window(), nullptr);
    CNotifierRun notifier(L"/repair /timeout:30 /locale:en-US");
    std::vector<MSG> received = instance.Receive(notifier, kQuietMs);
    EXPECT_TRUE(received.empty()) << received.size() << " messages reached the stand-in";
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice) << "the start did not become the running instance";

    CNotifierRun quit(L"/quit");
    received = instance.Receive(quit);
    EXPECT_EQ(quit.WaitForExit(kExitMs), 0u);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);
}

// The instance is the notifier whatever copy a later start runs: a copy in another
// folder (an uninstaller's cache, a newer build) or the same file under another
// spelling of its path. A completion from it brings the restart notice, and its /quit
// returns 0 only once the instance has ended.
TEST_F(E2e, StartsFromAnyCopyReachTheRunningInstance)
{
    const KvTest::CTempFolder folder;
    const std::wstring own = BesideTest(L"KvTrayNotify.exe");
    const std::wstring copy = folder.File(L"KvTrayNotify.exe");
    ASSERT_TRUE(CopyFileW(own.c_str(), copy.c_str(), FALSE));
    for (const std::wstring& exe : {copy, L"\\\\?\\" + copy, L"\\\\?\\" + own})
    {
        SCOPED_TRACE(::testing::Message() << exe);
        CNotifierRun notifier(L"/install /locale:en-US");
        std::optional<AlertView> progress = StartWithAlert(notifier);
        ASSERT_TRUE(progress);

        CNotifierRun post(exe, L"/postinstall /timeout:15");
        ASSERT_TRUE(post.Started());
        EXPECT_EQ(post.WaitForExit(kExitMs), 0u);
        std::optional<AlertView> notice = WaitForAlert(notifier.ProcessId(), kShowMs, progress->popup);
        ASSERT_TRUE(notice) << "the completion did not reach the running instance";
        EXPECT_TRUE(notice->reminderShown);

        CNotifierRun quit(exe, L"/quit");
        ASSERT_TRUE(quit.Started());
        EXPECT_EQ(quit.WaitForExit(kExitMs), 0u);
        EXPECT_EQ(notifier.WaitForExit(0), 0u) << "the quit returned while the instance still ran";
    }
    EXPECT_EQ(m_trace.Count(L"KvTrayNotify", L"not handed over"), 0u);
}

// Something that is not a running notifier holds the session's instance claim: a later
// start hands it nothing, becomes no second instance, and ends at once with 170, its own
// exit code for this, instead of waiting for an instance that never answers. A holder
// that says it is still setting itself up is given a short while first.
TEST_F(E2e, ClaimHeldWithoutInstanceEndsWithItsOwnCode)
{
    CInstanceStandIn instance; // a window of our class that the records below may name
    ASSERT_NE(instance.Window(), nullptr);
    const KvTest::CClassWindow otherClass(L"KvTest.NotTheNotifier");
    ASSERT_NE(otherClass.Window(), nullptr);
    auto handle = [](HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); };
    const uint32_t self = GetCurrentProcessId();
    constexpr uint32_t kNoProcess = 0xFFFFFFF0;
    const uint32_t ready = static_cast<uint32_t>(InstanceStage::Ready);
    const uint32_t starting = static_cast<uint32_t>(InstanceStage::Starting);
    const struct
    {
        const char* what;
        std::optional<InstanceRecord> record; // none: a mutex under the name, as an older build held it
    } squatters[] = {
        {"mutex under the name", std::nullopt},
        {"another layout", InstanceRecord{0x12345678, 16, self, ready, handle(instance.Window())}},
        {"ready, window of another class", InstanceRecord{kInstanceRecordSignature, sizeof(InstanceRecord),
                                                          self, ready, handle(otherClass.Window())}},
        {"ready, holder not running", InstanceRecord{kInstanceRecordSignature, sizeof(InstanceRecord),
                                                     kNoProcess, ready, handle(instance.Window())}},
        {"starting, never ready",
         InstanceRecord{kInstanceRecordSignature, sizeof(InstanceRecord), self, starting, 0}},
    };
    for (const auto& squatter : squatters)
    {
        SCOPED_TRACE(squatter.what);
        KvBase::CKernelHandle claim;
        KvBase::CMappedView view;
        if (squatter.record)
        {
            claim.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           sizeof(InstanceRecord), InstanceClaimName()));
            ASSERT_TRUE(claim);
            view.Reset(MapViewOfFile(claim.Get(), FILE_MAP_WRITE, 0, 0, 0));
            ASSERT_TRUE(view);
            *static_cast<InstanceRecord*>(view.Get()) = *squatter.record;
        }
        else
            claim.Reset(CreateMutexW(nullptr, FALSE, InstanceClaimName()));
        ASSERT_TRUE(claim);
        for (const wchar_t* arguments : {L"/postinstall /timeout:15 /locale:en-US", L"/quit"})
        {
            SCOPED_TRACE(::testing::Message() << arguments);
            CNotifierRun start(arguments);
            ASSERT_TRUE(start.Started());
            const std::vector<MSG> received = instance.Receive(start);
            EXPECT_EQ(start.WaitForExit(kExitMs), static_cast<DWORD>(ERROR_BUSY));
            EXPECT_TRUE(received.empty()) << received.size() << " messages reached the stand-in";
            EXPECT_EQ(CountTrayIcons(), 0);
        }
    }
    EXPECT_EQ(m_trace.Count(L"KvTrayNotify", L"the session's instance claim is held, but nothing there"),
              10u);
}

// What another program on the desktop can post or send changes nothing: restart
// ticks before the deadline, timer messages naming a procedure or nobody's timer,
// close notifications and postponements that no alert of ours sent. Double clicks
// then still find the one notice on screen.
TEST_F(E2e, ForgedMessagesChangeNothing)
{
    CNotifierRun notifier(L"/repair /timeout:16 /locale:ru-RU");
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice);
    const DWORD pid = notifier.ProcessId();
    HWND main = FindNotifier();
    const UINT closed = RegisterWindowMessageW(L"KvFramework.DesktopAlertClosed");
    const WPARAM popup = reinterpret_cast<WPARAM>(notice->popup);
    struct Forged
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // A "procedure" in the notifier's image: its first page after the headers, at the
    // default image base of each architecture.
#ifdef _WIN64
    const LPARAM inImage = 0x140001000;
#else
    const LPARAM inImage = 0x401000;
#endif
    const Forged forged[] = {
        {WM_TIMER, kTimerRestart, 0},
        {WM_TIMER, kTimerRestart, inImage},
        {WM_TIMER, kTimerReminder, inImage},
        {WM_TIMER, 0, 0},
        {WM_TIMER, kTimerReminder, 0},
        {closed, 0, 0},
        {closed, 0, static_cast<LPARAM>(popup)},
        {WM_REMIND_LATER, 0, 10},
        {WM_REMIND_LATER, popup, 10},
        {WM_TIMECHANGE, 0, 0},
        {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0},
    };
    for (const Forged& f : forged)
    {
        SCOPED_TRACE(::testing::Message() << "message " << f.message << " " << f.wParam << " " << f.lParam);
        ASSERT_TRUE(PostMessageW(main, f.message, f.wParam, f.lParam));
        DWORD_PTR result = 0;
        SendMessageTimeoutW(main, f.message, f.wParam, f.lParam, SMTO_ABORTIFHUNG, 2000, &result);
    }
    for (int click = 0; click < 20; ++click)
        ASSERT_TRUE(PostToNotifier(kTrayCallback, 1, WM_LBUTTONDBLCLK));
    Sleep(kQuietMs);
    ASSERT_TRUE(notifier.Running());
    std::vector<AlertView> alerts = ReadAlerts(pid);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].popup, notice->popup);
    EXPECT_EQ(alerts[0].message, notice->message);
    EXPECT_EQ(CountTrayIcons(), 1);
    EXPECT_THAT(Messages(m_trace, L"KvInstallLib"),
                Not(Contains(std::wstring(KvTest::kRestartRequestedLine))));

    // The notice's own postponement still works, and the reminder is all it armed.
    ASSERT_TRUE(PressButton(notice->dialog, kCloseButton));
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));
    for (int click = 0; click < 5; ++click)
        ASSERT_TRUE(PostToNotifier(kTrayCallback, 1, WM_LBUTTONDBLCLK));
    Sleep(kQuietMs);
    EXPECT_EQ(ReadAlerts(pid).size(), 1u);
}

// A start without an operation switch (or with a mistyped one) that would become the
// running instance does nothing: no window, no icon, no countdown, exit code 87.
TEST_F(E2e, NoOperationSwitchDoesNothing)
{
    for (const wchar_t* arguments :
         {L"", L"/instal /timeout:15", L"/timeout:1 /locale:ru-RU", L"/interactive"})
    {
        SCOPED_TRACE(::testing::Message()
                     << "arguments [" << std::string(arguments, arguments + wcslen(arguments)) << "]");
        CNotifierRun start(arguments);
        ASSERT_TRUE(start.Started());
        bool windowSeen = false;
        const bool ended = WaitUntil(
            [&] {
                windowSeen = windowSeen || FindNotifier() != nullptr;
                return !start.Running();
            },
            kExitMs);
        EXPECT_TRUE(ended);
        EXPECT_EQ(start.WaitForExit(kExitMs), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_FALSE(windowSeen);
        EXPECT_EQ(CountTrayIcons(), 0);
    }
    EXPECT_EQ(m_trace.Count(L"KvTrayNotify", L"no operation switch: nothing to show or count down"), 4u);

    // Handed to a running instance it still counts as the report of completion.
    CNotifierRun notifier(L"/install /locale:ru-RU");
    std::optional<AlertView> progress = StartWithAlert(notifier);
    ASSERT_TRUE(progress);
    CNotifierRun later(L"/timeout:20");
    EXPECT_EQ(later.WaitForExit(kExitMs), 0u);
    std::optional<AlertView> notice = WaitForAlert(notifier.ProcessId(), kShowMs, progress->popup);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->reminderShown);
}

// Four starts at the same moment leave one running instance, every time.
TEST_F(E2e, SimultaneousStartsLeaveOneInstance)
{
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<CNotifierRun>> starts;
        for (int i = 0; i < 4; ++i)
            starts.push_back(std::make_unique<CNotifierRun>(L"/postinstall /locale:ru-RU"));
        // Three hand over and end; one stays.
        auto running = [&] {
            return std::count_if(starts.begin(), starts.end(), [](const auto& s) { return s->Running(); });
        };
        EXPECT_TRUE(WaitUntil([&] { return running() <= 1; }, 20000));
        ASSERT_EQ(running(), 1);
        std::unique_ptr<CNotifierRun>* instance = nullptr;
        for (auto& s : starts)
        {
            if (s->Running())
                instance = &s;
            else
                EXPECT_EQ(s->WaitForExit(0), 0u);
        }
        ASSERT_TRUE(instance);
        const DWORD pid = (*instance)->ProcessId();
        // Every hand-over is handled (each replaces the notice) before the notice is
        // counted: on a loaded machine the last may come seconds after the first notice.
        const size_t handedOver = 3 * static_cast<size_t>(round + 1);
        EXPECT_TRUE(WaitUntil(
            [&] { return CountOf(Messages(m_trace, L"KvTrayNotify"), L"WM_INSTALL_COMPLETE") == handedOver; },
            kShowMs));
        EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).size() == 1; }, kShowMs));
        Sleep(kQuietMs); // and no second notice follows
        EXPECT_EQ(ReadAlerts(pid).size(), 1u);
        EXPECT_EQ(CountTrayIcons(), 1);
        ASSERT_TRUE(PostToNotifier(WM_CLOSE, 0, 0));
        EXPECT_EQ((*instance)->WaitForExit(kExitMs), 0u);
    }
}

// A repair has finished when the notifier starts, so its countdown runs at once; a
// timeout beyond 30 days is cut to 30 days and the notice shows that deadline.
TEST_F(E2e, TimeoutBeyondThirtyDaysShowsTheCutDeadline)
{
    const CDateTime before = CDateTime::Now();
    CNotifierRun notifier(L"/repair /timeout:71583 /locale:ru-RU");
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(IsRestartNotice(notice->message, repair, before, CDateTime::Now(), 43200, kRussian))
        << notice->message;
    // The 12.8 s the period once wrapped to are long gone: still counting down.
    Sleep(14000);
    EXPECT_TRUE(notifier.Running());
    EXPECT_EQ(ReadAlerts(notifier.ProcessId()).size(), 1u);
}

// A post-installation start waits for the installer's completion before it counts
// down, so its first notice names no restart time (nothing would keep it); completion
// without a timeout (or with a negative one) keeps the one it has.
TEST_F(E2e, PostinstallWaitsForCompletionAndKeepsItsTimeout)
{
    CNotifierRun notifier(L"/postinstall /timeout:16 /locale:ru-RU");
    std::optional<AlertView> first = StartWithAlert(notifier);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message, NoticeText(install, true, CDateTime::Invalid(), kRussian));
    const DWORD pid = notifier.ProcessId();

    ASSERT_TRUE(PostToNotifier(WM_TIMER, kTimerRestart, 0));
    EXPECT_FALSE(notifier.WaitForExit(kQuietMs));

    const CDateTime completed = CDateTime::Now();
    ASSERT_TRUE(PostToNotifier(kInstallComplete, install, 0));
    std::optional<AlertView> notice = WaitForAlert(pid, kShowMs, first->popup);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(IsRestartNotice(notice->message, install, completed, CDateTime::Now(), 16, kRussian))
        << notice->message;

    // A negative timeout would put the deadline in the past: it keeps the timeout too.
    const CDateTime again = CDateTime::Now();
    ASSERT_TRUE(PostToNotifier(kInstallComplete, install, static_cast<LPARAM>(0xFFFFFFFBu)));
    std::optional<AlertView> third = WaitForAlert(pid, kShowMs, notice->popup);
    ASSERT_TRUE(third);
    EXPECT_TRUE(IsRestartNotice(third->message, install, again, CDateTime::Now(), 16, kRussian))
        << third->message;

    // Counting down now, but the deadline is 16 minutes away.
    ASSERT_TRUE(PostToNotifier(WM_TIMER, kTimerRestart, 0));
    EXPECT_FALSE(notifier.WaitForExit(kQuietMs));
    ASSERT_TRUE(PostToNotifier(WM_CLOSE, 0, 0));
    EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);
    EXPECT_EQ(CountOf(Messages(m_trace, L"KvInstallLib"), KvTest::kRestartRequestedLine), 0u);
}

TEST_F(E2e, CompletionWithoutAnyTimeoutShowsNoDeadlineAndNeverRestarts)
{
    CNotifierRun notifier(L"/install /locale:ru-RU");
    std::optional<AlertView> progress = StartWithAlert(notifier);
    ASSERT_TRUE(progress);
    ASSERT_TRUE(PostToNotifier(kInstallComplete, install, 0));
    std::optional<AlertView> notice = WaitForAlert(notifier.ProcessId(), kShowMs, progress->popup);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, NoticeText(install, true, CDateTime::Invalid(), kRussian));
    EXPECT_TRUE(notice->reminderShown);

    ASSERT_TRUE(PostToNotifier(WM_TIMER, kTimerRestart, 0));
    EXPECT_FALSE(notifier.WaitForExit(kQuietMs));
    ASSERT_TRUE(PostToNotifier(WM_CLOSE, 0, 0));
    EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);
    EXPECT_THAT(Messages(m_trace, L"KvInstallLib"),
                Not(Contains(std::wstring(KvTest::kRestartRequestedLine))));
}

// A double click on the tray icon brings the notice back only when none is shown.
TEST_F(E2e, DoubleClickShowsAnAlertOnlyWhenNoneIsCurrent)
{
    CNotifierRun notifier(L"/postinstall /locale:ru-RU");
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice);
    const DWORD pid = notifier.ProcessId();

    ASSERT_TRUE(PostToNotifier(kTrayCallback, 1, WM_LBUTTONDBLCLK));
    Sleep(kQuietMs);
    std::vector<AlertView> alerts = ReadAlerts(pid);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].popup, notice->popup);

    // Closing a notice that can be postponed postpones it; the alert is gone.
    ASSERT_TRUE(PressButton(notice->dialog, kCloseButton));
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));
    ASSERT_TRUE(PostToNotifier(kTrayCallback, 1, WM_LBUTTONDBLCLK));
    std::optional<AlertView> again = WaitForAlert(pid, kShowMs, notice->popup);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message, notice->message);
    // Other mouse messages of the tray icon do nothing.
    ASSERT_TRUE(PressButton(again->dialog, kCloseButton));
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));
    ASSERT_TRUE(PostToNotifier(kTrayCallback, 1, WM_LBUTTONUP));
    EXPECT_TRUE(NoAlertWithin(pid, kQuietMs));
}

// After a postponement the reminder keeps running: a notice the user closes
// without postponing comes back at the next period.
TEST_F(E2e, ReminderComesBackAfterTheUserClosedItsNotice)
{
    CNotifierRun notifier(L"/postinstall /locale:ru-RU");
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice);
    const DWORD pid = notifier.ProcessId();
    ASSERT_TRUE(ChooseReminder(notice->dialog, 2, kShowMs)); // after 4 hours
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));

    HWND previous = notice->popup;
    for (int period = 0; period < 2; ++period)
    {
        ASSERT_TRUE(PostToNotifier(WM_TIMER, kTimerReminder, 0));
        std::optional<AlertView> reminder = WaitForAlert(pid, kShowMs, previous);
        ASSERT_TRUE(reminder);
        EXPECT_EQ(reminder->message, notice->message);
        // Closed the way a user closes any window, not through the alert's buttons.
        ASSERT_TRUE(PostMessageW(reminder->popup, WM_CLOSE, 0, 0));
        EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));
        previous = reminder->popup;
    }
}

// While the installation runs, a progress alert the user closed stays the
// current one: nothing reopens it before completion, and completion does not
// touch the closed alert.
TEST_F(E2e, ClosedProgressAlertKeepsOthersAwayUntilCompletion)
{
    CNotifierRun notifier(L"/install /locale:ru-RU");
    std::optional<AlertView> progress = StartWithAlert(notifier);
    ASSERT_TRUE(progress);
    const DWORD pid = notifier.ProcessId();
    ASSERT_TRUE(PressButton(progress->dialog, kCloseButton));
    EXPECT_TRUE(WaitUntil([&] { return ReadAlerts(pid).empty(); }, kShowMs));

    ASSERT_TRUE(PostToNotifier(kTrayCallback, 1, WM_LBUTTONDBLCLK));
    EXPECT_TRUE(NoAlertWithin(pid, kQuietMs));

    ASSERT_TRUE(PostToNotifier(kInstallComplete, install, 0));
    std::optional<AlertView> notice = WaitForAlert(pid, kShowMs);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, NoticeText(install, true, CDateTime::Invalid(), kRussian));
    EXPECT_TRUE(notifier.Running());
    ASSERT_TRUE(PostToNotifier(WM_CLOSE, 0, 0));
    EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);
}

// The text of the first notice a notifier started with `arguments` shows; none when it
// shows none or does not end cleanly once closed.
std::optional<std::wstring> FirstNoticeText(const wchar_t* arguments)
{
    CNotifierRun notifier(arguments);
    if (!notifier.Started())
        return std::nullopt;
    std::optional<AlertView> alert = WaitForAlert(notifier.ProcessId(), kShowMs);
    PostToNotifier(WM_CLOSE, 0, 0);
    if (notifier.WaitForExit(kExitMs) != 0u || !alert)
        return std::nullopt;
    return alert->message;
}

// Without the locale switch the product's configured locale chooses the
// language; a locale switch without a value leaves the registry unread.
TEST_F(E2e, LanguageFollowsTheSwitchOrTheProductLocale)
{
    KvTest::CCreatedRegistryKey productKey(KvBase::kProductKeyPath);
    ASSERT_TRUE(productKey.Created()) << "the product's own locale would be overwritten";
    productKey.SetText(L"ProductLocale", L"es-ES");
    const LCID spanishLanguage = MAKELCID(MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), SORT_DEFAULT);
    const std::wstring inSpanish = NoticeText(install, false, CDateTime::Invalid(), spanishLanguage);
    EXPECT_EQ(FirstNoticeText(L"/install"), inSpanish);
    EXPECT_EQ(FirstNoticeText(L"/install /locale:ru-RU"),
              NoticeText(install, false, CDateTime::Invalid(), kRussian));
    // An empty locale name leaves the product's locale unread and names no language
    // of ours: English, for texts and dialog alike.
    EXPECT_EQ(FirstNoticeText(L"/install /locale:"),
              NoticeText(install, false, CDateTime::Invalid(), kEnglish));
    CNotifierRun notifier(L"/postinstall /locale:");
    std::optional<AlertView> notice = StartWithAlert(notifier);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, NoticeText(install, true, CDateTime::Invalid(), kEnglish));
    wchar_t button[64] = {};
    GetDlgItemTextW(notice->dialog, 173, button, 64);
    EXPECT_STREQ(button, L"Remind me later");
    PostToNotifier(WM_CLOSE, 0, 0);
    EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);
}

// Under WoW64 HKLM\SOFTWARE has a second view for 32-bit programs (WOW6432Node). The
// notifier takes the product locale from the 64-bit view alone, where the suite's 64-bit
// installer writes it, whatever its own architecture: e2e_test_x86 starts the 32-bit
// notifier with this test, the x64 shards the 64-bit one.
TEST_F(E2e, ProductLocaleComesFromThe64BitRegistryView)
{
    KvTest::CRegistryScope native(KvBase::kProductKeyPath, KvBase::kProductLocaleValue, KEY_WOW64_64KEY);
    KvTest::CRegistryScope wow32(KvBase::kProductKeyPath, KvBase::kProductLocaleValue, KEY_WOW64_32KEY);
    const LCID spanishLanguage = MAKELCID(MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), SORT_DEFAULT);

    ASSERT_EQ(native.SetString(L"es-ES"), ERROR_SUCCESS);
    ASSERT_EQ(wow32.SetString(L"ru-RU"), ERROR_SUCCESS);
    EXPECT_EQ(FirstNoticeText(L"/install"),
              NoticeText(install, false, CDateTime::Invalid(), spanishLanguage));

    // Only in the 32-bit view: no product locale, so English, never that view's Russian.
    native.Delete();
    EXPECT_EQ(FirstNoticeText(L"/install"), NoticeText(install, false, CDateTime::Invalid(), kEnglish));
}

// A regional locale shows its language's notice, dialog included: ru-BY from the
// installer's switch, es-MX from the product's configured locale.
TEST_F(E2e, RegionalLocalesShowTheirLanguagesNotice)
{
    KvTest::CCreatedRegistryKey productKey(KvBase::kProductKeyPath);
    ASSERT_TRUE(productKey.Created()) << "the product's own locale would be overwritten";
    productKey.SetText(L"ProductLocale", L"es-MX");
    const LCID spanishLanguage = MAKELCID(MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), SORT_DEFAULT);
    const struct
    {
        const wchar_t* arguments;
        LCID language;
        const wchar_t* button;
    } cases[] = {
        {L"/postinstall /locale:ru-BY", kRussian, L"Напомнить позже"},
        {L"/postinstall", spanishLanguage, L"Recuérdame más tarde"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.arguments);
        CNotifierRun notifier(c.arguments);
        std::optional<AlertView> notice = StartWithAlert(notifier);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->message, NoticeText(install, true, CDateTime::Invalid(), c.language));
        wchar_t button[64] = {};
        GetDlgItemTextW(notice->dialog, 173, button, 64);
        EXPECT_STREQ(button, c.button);
        PostToNotifier(WM_CLOSE, 0, 0);
        EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);
    }
}

// With the default configuration each run starts its logs afresh, but the
// installer's second start must not erase what the running instance wrote.
TEST_F(E2e, HandOverKeepsTheRunningInstancesLog)
{
    m_trace.FreshLogEachRun();
    CNotifierRun notifier(L"/install /locale:ru-RU");
    std::optional<AlertView> progress = StartWithAlert(notifier);
    ASSERT_TRUE(progress);
    CNotifierRun post(L"/postinstall /timeout:15");
    EXPECT_EQ(post.WaitForExit(kExitMs), 0u);
    ASSERT_TRUE(WaitForAlert(notifier.ProcessId(), kShowMs, progress->popup));
    ASSERT_TRUE(PostToNotifier(WM_CLOSE, 0, 0));
    EXPECT_EQ(notifier.WaitForExit(kExitMs), 0u);

    const std::vector<std::wstring> messages = Messages(m_trace, L"KvTrayNotify");
    EXPECT_THAT(messages, Contains(std::wstring(L"/install /locale:ru-RU")));
    EXPECT_THAT(messages, Contains(std::wstring(L"ru-RU")));
    EXPECT_THAT(messages, Contains(std::wstring(L"/postinstall /timeout:15")));
    EXPECT_EQ(CountOf(messages, L"WM_INSTALL_COMPLETE"), 1u);

    // A start with no run going still begins a fresh log.
    CNotifierRun quit(L"/quit");
    EXPECT_EQ(quit.WaitForExit(20000), 0u);
    EXPECT_THAT(Messages(m_trace, L"KvTrayNotify"), Not(Contains(std::wstring(L"/install /locale:ru-RU"))));
}

} // namespace
