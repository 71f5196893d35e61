// Messages other programs send or post to the real main window and its pop-up, in this
// process: the notifier runs its message loop on this thread while a second thread plays
// the other programs. Each input is one run of the notifier with a few hundred messages.
// After each message, once the notifier's thread is between messages, the promises are
// checked: no restart request (the clock never reaches a deadline here), no postponement
// (nobody clicks), at most one notice on screen, and the tray icon there until the run
// ends. The restart functions are replaced: nothing here may restart the machine.
#include "FuzzSurfaces.h"

#include "../lifecycle/FakeClock.h"
#include "../mainwnd/ShutdownFakes.h"
#include "AlertsOnScreen.h"
#include "DesktopAlertWnd.h"
#include "IatPatch.h"
#include "KvError.h"
#include "MainWnd.h"
#include "NotifierValues.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <atomic>
#include <thread>

namespace KvFuzz
{
namespace
{

constexpr uint32_t kMessagesPerRun = 300;
constexpr UINT kSendTimeoutMs = 10000;
constexpr DWORD kSetUpWaitMs = 20000;

std::atomic<int> g_icons{0};
std::atomic<int> g_postponements{0};

BOOL WINAPI CountNotifyIcon(DWORD message, PNOTIFYICONDATAW data)
{
    static const auto real = reinterpret_cast<decltype(&Shell_NotifyIconW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32.dll"), "Shell_NotifyIconW")));
    const BOOL done = real(message, data);
    if (done && message == NIM_ADD)
        ++g_icons;
    else if (done && message == NIM_DELETE)
        --g_icons;
    return done;
}

UINT_PTR WINAPI CountSetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC procedure)
{
    if (id == TIMER_REMINDER && window && window == FindWindowW(kMainWindowClass, nullptr))
        ++g_postponements;
    static const auto real = reinterpret_cast<decltype(&SetTimer)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetTimer")));
    return real(window, id, period, procedure);
}

struct Message
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool ends; // may end the notifier (another program may close it)
};

const wchar_t kIntl[] = L"intl";

// Messages without pointers (cross-process, Windows copies the text of those it
// marshals; a raw pointer from another thread of this process would not be a real input).
Message ForMainWindow(CRandom& random)
{
    const UINT_PTR timers[] = {TIMER_TRAY_ANIMATION,
                               TIMER_REMINDER,
                               TIMER_RESTART,
                               TIMER_FINAL_WARNING,
                               TIMER_NOTICE_WAIT,
                               0xFFAE /*look*/,
                               1,
                               random.Next()};
    const LPARAM trayEvents[] = {WM_LBUTTONDBLCLK, NIN_KEYSELECT, WM_MOUSEMOVE, WM_LBUTTONUP,
                                 static_cast<LPARAM>(random.Next())};
    const WPARAM power[] = {PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND, PBT_APMSUSPEND,
                            static_cast<WPARAM>(random.Next())};
    const WPARAM any = static_cast<WPARAM>(random.Next());
    const LPARAM anyL = static_cast<LPARAM>(random.Next());
    switch (random.Below(14))
    {
    case 0:
        return {WM_INSTALL_COMPLETE, any, random.Chance(50) ? static_cast<LPARAM>(random.Below(120)) : anyL,
                false};
    case 1:
        return {WM_REMIND_LATER, random.Chance(50) ? any : 0, random.Chance(50) ? 10 : anyL, false};
    case 2:
        return {WM_TRAY_CALLBACK, random.Below(3), random.Pick(trayEvents), false};
    case 3:
        return {WM_TIMER, random.Pick(timers), random.Chance(80) ? 0 : anyL, false};
    case 4:
        return {WM_TIMECHANGE, any, anyL, false};
    case 5:
        return {WM_POWERBROADCAST, random.Pick(power), anyL, false};
    case 6:
        return {WM_WTSSESSION_CHANGE, random.Below(12), static_cast<LPARAM>(random.Below(8)), false};
    case 7:
        return {TaskbarCreatedMessage(), any, anyL, false};
    case 8:
        return {KvFramework::AlertClosedMessage(), any, anyL, false};
    case 9:
        return {KvFramework::AlertArrivedMessage(), any, anyL, false};
    case 10:
        return {WM_SETTINGCHANGE, any, reinterpret_cast<LPARAM>(kIntl), false};
    case 11:
        return {WM_QUERYENDSESSION, any, anyL, false};
    case 12:
        // Rarely, another program closes it, or Windows ends the session.
        if (random.Chance(3))
            return {random.Chance(50) ? static_cast<UINT>(WM_CLOSE) : static_cast<UINT>(WM_ENDSESSION),
                    random.Below(2), 0, true};
        return {WM_NULL, any, anyL, false};
    default:
        return {WM_USER + random.Below(0x8000 - WM_USER), any, anyL, false};
    }
}

Message ForNotice(CRandom& random)
{
    const WPARAM any = static_cast<WPARAM>(random.Next());
    const LPARAM anyL = static_cast<LPARAM>(random.Next());
    switch (random.Below(4))
    {
    case 0:
        return {WM_REMIND_LATER, random.Chance(50) ? any : 0, random.Chance(50) ? 60 : anyL, false};
    case 1:
        return {WM_TIMER, random.Below(8), 0, false};
    case 2:
        return {KvFramework::AlertClosedMessage(), any, anyL, false};
    default:
        return {WM_USER + random.Below(0x8000 - WM_USER), any, anyL, false};
    }
}

template <typename Done> bool WaitFor(Done done, DWORD timeoutMs)
{
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    while (!done())
    {
        if (GetTickCount64() > until)
            return false;
        Sleep(5);
    }
    return true;
}

// The other programs: messages, then the checks, until the sequence or the notifier ends.
uint32_t PlayOthers(CRandom& random, const FindingSink& finding, const KvTest::CShutdownFakes& shutdown)
{
    HWND main = nullptr;
    if (!WaitFor([&main] { return (main = FindWindowW(kMainWindowClass, nullptr)) != nullptr; },
                 kSetUpWaitMs) ||
        !WaitFor([] { return g_icons.load() > 0; }, kSetUpWaitMs))
    {
        finding("the notifier did not set itself up");
        return 0;
    }
    uint32_t sent = 0;
    bool postponed = false;
    for (; sent < kMessagesPerRun; ++sent)
    {
        HWND notice = nullptr;
        KvTest::AlertsOnScreen(&notice);
        const bool toNotice = notice && random.Chance(25);
        const Message m = toNotice ? ForNotice(random) : ForMainWindow(random);
        HWND target = toNotice ? notice : main;
        DWORD_PTR result = 0;
        // What may end the notifier is sent: it ends within the call, not between the checks.
        if (random.Chance(50) || m.ends || m.message == WM_SETTINGCHANGE || m.message == WM_QUERYENDSESSION)
        {
            if (!SendMessageTimeoutW(target, m.message, m.wParam, m.lParam, SMTO_NORMAL, kSendTimeoutMs,
                                     &result) &&
                GetLastError() == ERROR_TIMEOUT)
                finding("a sent message held the notifier for " + std::to_string(kSendTimeoutMs) + " ms");
        }
        else
            PostMessageW(target, m.message, m.wParam, m.lParam);
        // The notifier's thread is between messages once this comes back.
        if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result))
        {
            if (IsWindow(main))
                finding("the notifier stopped taking messages");
            return sent + 1;
        }
        if (shutdown.Requests() != 0)
            finding("a restart was asked for before any deadline came");
        // Once per run: a postponement's reminder is armed again after sleep or a clock change.
        if (g_postponements.load() != 0 && !postponed)
        {
            postponed = true;
            finding("a postponement nobody chose (message " + std::to_string(m.message) + ")");
        }
        // The barrier can come in while the notifier's thread waits inside a call that lets
        // sent messages in (the shell's tray calls): a notice being replaced is then seen
        // beside its successor. Two that stay are a broken promise.
        HWND last = nullptr;
        bool twoNotices = KvTest::AlertsOnScreen(&last) > 1;
        for (int again = 0; twoNotices && again < 3; ++again)
        {
            Sleep(50);
            SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result);
            twoNotices = KvTest::AlertsOnScreen(&last) > 1;
        }
        if (twoNotices)
            finding("more than one notice on screen");
        if (g_icons.load() != 1)
            finding("the tray icon is gone while the notifier runs (" + std::to_string(g_icons.load()) +
                    " after message " + std::to_string(m.message) + ")");
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    return sent;
}

} // namespace

uint32_t MainWindowInput(CRandom& random, const FindingSink& finding)
{
    const HMODULE self = GetModuleHandleW(nullptr);
    KvTest::CShutdownFakes shutdown;
    KvTest::ScopedImportPatch icon(self, "shell32.dll", "Shell_NotifyIconW",
                                   reinterpret_cast<void*>(&CountNotifyIcon));
    KvTest::ScopedImportPatch timer(self, "user32.dll", "SetTimer", reinterpret_cast<void*>(&CountSetTimer));
    g_icons = 0;
    g_postponements = 0;

    const OperationCode operations[] = {install, repair, uninstall, upgrade, manage};
    const OperationCode operation = random.Pick(operations);
    const bool completed = random.Chance(50);
    const int32_t timeout = static_cast<int32_t>(random.Below(60));

    // The other programs draw from a generator of their own, seeded from this input's.
    CRandom others(random.Next());
    uint32_t sent = 0;
    std::atomic<bool> played{false};
    std::thread player([&] {
        sent = PlayOthers(others, finding, shutdown);
        played = true;
    });
    {
        KvTest::CFakeClock clock;
        CMainWnd mainWindow(clock);
        try
        {
            mainWindow.Create(operation, completed, timeout, false);
        }
        catch (KvBase::CKvError& error)
        {
            finding("set-up failed with " + std::to_string(error.GetCode()));
        }
    }
    // The other programs may still be sending to a notice of this thread: it answers
    // until they are done.
    while (!played)
    {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG pending;
        while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&pending);
    }
    player.join();
    if (HWND left = FindWindowW(kMainWindowClass, nullptr))
        DestroyWindow(left);
    UnregisterClassW(kMainWindowClass, self);
    // Pop-ups still closing, and anything posted to the gone windows, go now.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message != WM_QUIT)
            DispatchMessageW(&message);
    }
    return sent;
}

} // namespace KvFuzz
