// Start-up costs of KvTrayNotify against bare programs doing the least of the
// same job, as ratios from one run:
//  - a later start handing its command over, against FindWindowW + PostMessageW
//    (wall time; Wine's processor times of a child process are too coarse to
//    compare);
//  - a new instance up to its first notice on screen, against one window and one
//    dialog;
//  - the working set of the running notifier with its notice shown, against that
//    bare program.
// Each figure is measured in pairs, the notifier and its floor one after the other
// (which one goes first alternates), so a busy machine slows both alike; the table
// gives the medians, their interquartile spread and the median of the per-pair
// ratios. A hidden window of this process lives for the whole run, so Wine's
// desktop process never exits and restarts between rounds, and every start waits
// until the machine has settled from the one before: a process started while Wine
// still winds up the last one takes 50 ms longer at random (20 or 75 ms for the same
// program), which would make the figures a lottery.
// KV_BENCH_SAMPLES=1 prints every pair; arguments `handover` and `notice` choose figures.
#include "BenchClock.h"
#include "ClassWindow.h"
#include "Probe.h"
#include "MessagePump.h"
#include "ProcessStart.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr int kHandOverPairs = 25;
constexpr int kNoticePairs = 25;
constexpr DWORD kSlideInMs = 1500;
constexpr DWORD kSettleMs = 300;

// Starts the program once the machine has settled from the previous start.
KvTest::CStartedProcess Start(const wchar_t* exe, const wchar_t* arguments, double* startMs)
{
    Sleep(kSettleMs);
    UiTest::PumpPending();
    std::wstring path = KvTest::Beside(exe);
    std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    KvTest::CStartedProcess started;
    *startMs = KvTest::CounterMilliseconds();
    KvTest::StartProcess(path.c_str(), commandLine, FALSE, 0, nullptr, startup, started);
    return started;
}

// Waits for the program's end (ending it after a bound); its handles go with `started`.
void Finish(const KvTest::CStartedProcess& started)
{
    if (started.process && WaitForSingleObject(started.process.Get(), 10000) != WAIT_OBJECT_0)
        TerminateProcess(started.process.Get(), 1);
}

// Milliseconds from process creation until it has exited.
double HandOverMs(const wchar_t* exe, const wchar_t* arguments)
{
    double start = 0;
    const KvTest::CStartedProcess started = Start(exe, arguments, &start);
    WaitForSingleObject(started.process.Get(), 10000);
    const double elapsed = KvTest::CounterMilliseconds() - start;
    Finish(started);
    UiTest::PumpPending();
    return elapsed;
}

struct Notice
{
    double ms = 0;
    double visibleMs = 0; // a window of the process first seen visible (0: with its first frame)
    double workingSetKiB = 0;
};

bool Painted(HWND window)
{
    return !GetUpdateRect(window, nullptr, FALSE);
}

// The window holds the message control (the bare dialog directly, an alert in its
// dialog), and neither the window nor the control's dialog waits to be painted: the
// first frame of the notice is on the screen.
bool ShowsPaintedNotice(HWND window)
{
    HWND message = GetDlgItem(window, KvProbe::kMessageControl);
    for (HWND child = FindWindowExW(window, nullptr, nullptr, nullptr); !message && child;
         child = FindWindowExW(window, child, nullptr, nullptr))
        message = GetDlgItem(child, KvProbe::kMessageControl);
    return message && IsWindowVisible(message) && Painted(window) && Painted(GetParent(message));
}

bool AnyWindow(HWND)
{
    return true;
}

struct WindowSearch
{
    DWORD processId;
    bool (*matches)(HWND window);
    bool found;
};

BOOL CALLBACK FindMatchingWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) && search->matches(window))
        search->found = true;
    return !search->found;
}

// A visible top-level window of the process for which `matches` holds.
bool VisibleWindowOf(DWORD processId, bool (*matches)(HWND window))
{
    WindowSearch search{processId, matches, false};
    EnumWindows(FindMatchingWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

Notice NoticeOnce(const wchar_t* exe, const wchar_t* arguments, const std::function<HWND()>& mainWindow)
{
    Notice result;
    double start = 0;
    const KvTest::CStartedProcess started = Start(exe, arguments, &start);
    const double end = start + 10000;
    while (!VisibleWindowOf(started.processId, ShowsPaintedNotice) && KvTest::CounterMilliseconds() < end)
    {
        if (result.visibleMs == 0 && VisibleWindowOf(started.processId, AnyWindow))
            result.visibleMs = KvTest::CounterMilliseconds() - start;
        Sleep(1);
    }
    result.ms = KvTest::CounterMilliseconds() - start;
    Sleep(kSlideInMs); // the slide-in is design: memory is read once it is over
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(started.process.Get(), &counters, sizeof(counters)))
        result.workingSetKiB = static_cast<double>(counters.WorkingSetSize) / 1024.0;
    if (HWND window = mainWindow())
        PostMessageW(window, WM_CLOSE, 0, 0);
    Finish(started);
    return result;
}

// A notifier showing its first notice, for the later starts to hand over to; no process
// when it shows none within the bound.
KvTest::CStartedProcess StartRunningInstance()
{
    double start = 0;
    KvTest::CStartedProcess started = Start(L"KvTrayNotify.exe", L"/install", &start);
    const double end = start + 10000;
    while (!VisibleWindowOf(started.processId, ShowsPaintedNotice))
    {
        if (KvTest::CounterMilliseconds() > end)
        {
            std::printf("the running instance showed no notice: no hand-over figure\n");
            Finish(started);
            return {};
        }
        Sleep(10);
    }
    Sleep(kSlideInMs);
    return started;
}

struct Figure
{
    const char* what;
    const char* floor;
    const char* unit;
    double goal; // highest acceptable ratio, 0 for none
    std::vector<double> notifier;
    std::vector<double> bare;
};

void Report(const Figure& figure)
{
    if (figure.notifier.empty())
        return; // not chosen in this run
    std::vector<double> ratios;
    for (size_t i = 0; i < figure.notifier.size() && i < figure.bare.size(); ++i)
        if (figure.bare[i] > 0)
            ratios.push_back(figure.notifier[i] / figure.bare[i]);
    const double notifier = KvTest::Quantile(figure.notifier, 0.5), bare = KvTest::Quantile(figure.bare, 0.5);
    char goal[32] = "-";
    if (figure.goal > 0)
        std::snprintf(goal, sizeof goal, "<= %.2f", figure.goal);
    std::printf(
        "| %s | %s | %.1f %s (%.1f-%.1f) | %.1f %s (%.1f-%.1f) | %.2f | %.2f (%.2f-%.2f) | %s | %zu |\n",
        figure.what, figure.floor, notifier, figure.unit, KvTest::Quantile(figure.notifier, 0.25),
        KvTest::Quantile(figure.notifier, 0.75), bare, figure.unit, KvTest::Quantile(figure.bare, 0.25),
        KvTest::Quantile(figure.bare, 0.75), bare > 0 ? notifier / bare : 0.0, KvTest::Quantile(ratios, 0.5),
        KvTest::Quantile(ratios, 0.25), KvTest::Quantile(ratios, 0.75), goal, ratios.size());
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool samples = KvTest::SamplesWanted();
    auto wanted = [&](const wchar_t* name) { return KvTest::FigureWanted(argc, argv, name); };
    const KvTest::CClassWindow keepDesktop(L"KvBenchKeepDesktop");

    Figure notice{"start to first notice painted", "one window + one dialog", "ms", 1.30, {}, {}};
    Figure memory{"working set, notice shown", "the same bare program", "KiB", 1.25, {}, {}};
    auto bareMainWindow = [] { return FindWindowW(L"KvBareWindow", nullptr); };
    for (int pair = 0; wanted(L"notice") && pair < kNoticePairs; ++pair)
    {
        Notice notifier, bare;
        if (pair % 2 == 0)
        {
            notifier = NoticeOnce(L"KvTrayNotify.exe", L"/install", KvProbe::FindNotifier);
            bare = NoticeOnce(L"bare_window.exe", L"", bareMainWindow);
        }
        else
        {
            bare = NoticeOnce(L"bare_window.exe", L"", bareMainWindow);
            notifier = NoticeOnce(L"KvTrayNotify.exe", L"/install", KvProbe::FindNotifier);
        }
        notice.notifier.push_back(notifier.ms);
        notice.bare.push_back(bare.ms);
        memory.notifier.push_back(notifier.workingSetKiB);
        memory.bare.push_back(bare.workingSetKiB);
        if (samples)
            std::printf(
                "notice pair %d: notifier %.1f ms (visible %.1f) %.0f KiB, bare %.1f ms (visible %.1f) "
                "%.0f KiB\n",
                pair, notifier.ms, notifier.visibleMs, notifier.workingSetKiB, bare.ms, bare.visibleMs,
                bare.workingSetKiB);
    }

    Figure handOver{"second start (hand-over)", "FindWindowW + PostMessageW", "ms", 1.10, {}, {}};
    // The running instance the later starts hand over to is the notifier itself: a start
    // takes only a window of its own image for the running instance.
    const KvTest::CStartedProcess instance =
        wanted(L"handover") ? StartRunningInstance() : KvTest::CStartedProcess{};
    for (int pair = 0; instance.process && pair < kHandOverPairs; ++pair)
    {
        double notifier = 0, bare = 0;
        if (pair % 2 == 0)
        {
            notifier = HandOverMs(L"KvTrayNotify.exe", L"/postinstall /timeout:16");
            bare = HandOverMs(L"bare_post.exe", L"");
        }
        else
        {
            bare = HandOverMs(L"bare_post.exe", L"");
            notifier = HandOverMs(L"KvTrayNotify.exe", L"/postinstall /timeout:16");
        }
        handOver.notifier.push_back(notifier);
        handOver.bare.push_back(bare);
        if (samples)
            std::printf("hand-over pair %d: notifier %.1f ms, bare %.1f ms\n", pair, notifier, bare);
    }
    if (instance.process)
    {
        if (HWND window = KvProbe::FindNotifier())
            PostMessageW(window, WM_CLOSE, 0, 0);
        Finish(instance);
    }

    std::printf("| Figure | Floor | Notifier median (p25-p75) | Floor median (p25-p75) | Ratio of medians | "
                "Per-pair ratio median (p25-p75) | Goal | Pairs |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    Report(handOver);
    Report(notice);
    Report(memory);
    return 0;
}
