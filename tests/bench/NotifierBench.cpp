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
// desktop process never exits and restarts between rounds.
#include "Probe.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr int kHandOverPairs = 25;
constexpr int kNoticePairs = 15;
constexpr DWORD kSlideInMs = 1500;

std::wstring Beside(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

double NowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The value below which the given share of the values lie (nearest rank).
double Quantile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

PROCESS_INFORMATION Start(const wchar_t* exe, const wchar_t* arguments)
{
    std::wstring path = Beside(exe);
    std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                   &info);
    return info;
}

void Finish(PROCESS_INFORMATION& info)
{
    if (info.hProcess && WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// Milliseconds from process creation until it has exited.
double HandOverMs(const wchar_t* exe, const wchar_t* arguments)
{
    const double start = NowMs();
    PROCESS_INFORMATION info = Start(exe, arguments);
    WaitForSingleObject(info.hProcess, 10000);
    const double elapsed = NowMs() - start;
    Finish(info);
    Pump();
    return elapsed;
}

struct Notice
{
    double ms = 0;
    double workingSetKiB = 0;
};

BOOL CALLBACK FindMessageWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<std::pair<DWORD, bool>*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->first && IsWindowVisible(window) && GetDlgItem(window, KvProbe::kMessageControl))
        search->second = true;
    return TRUE;
}

// A top-level window of the process shows a message control, directly (the bare
// dialog) or through its content (an alert): the first frame of the notice.
bool MessageShown(DWORD processId)
{
    std::pair<DWORD, bool> search{processId, false};
    EnumWindows(FindMessageWindow, reinterpret_cast<LPARAM>(&search));
    return search.second || !KvProbe::ReadAlerts(processId).empty();
}

Notice NoticeOnce(const wchar_t* exe, const wchar_t* arguments, const std::function<HWND()>& mainWindow)
{
    Notice result;
    const double start = NowMs();
    PROCESS_INFORMATION info = Start(exe, arguments);
    const double end = start + 10000;
    while (!MessageShown(info.dwProcessId) && NowMs() < end)
        Sleep(1);
    result.ms = NowMs() - start;
    Sleep(kSlideInMs); // the slide-in is design: memory is read once it is over
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(info.hProcess, &counters, sizeof(counters)))
        result.workingSetKiB = static_cast<double>(counters.WorkingSetSize) / 1024.0;
    if (HWND window = mainWindow())
        PostMessageW(window, WM_CLOSE, 0, 0);
    Finish(info);
    return result;
}

// A hidden top-level window; of the notifier's class, it plays the running
// instance for the hand-over rounds (receives and drops).
HWND HiddenWindow(const wchar_t* className)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, className, L"", 0, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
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
    std::vector<double> ratios;
    for (size_t i = 0; i < figure.notifier.size() && i < figure.bare.size(); ++i)
        if (figure.bare[i] > 0)
            ratios.push_back(figure.notifier[i] / figure.bare[i]);
    const double notifier = Quantile(figure.notifier, 0.5), bare = Quantile(figure.bare, 0.5);
    char goal[32] = "-";
    if (figure.goal > 0)
        std::snprintf(goal, sizeof goal, "<= %.2f", figure.goal);
    std::printf(
        "| %s | %s | %.1f %s (%.1f-%.1f) | %.1f %s (%.1f-%.1f) | %.2f | %.2f (%.2f-%.2f) | %s | %zu |\n",
        figure.what, figure.floor, notifier, figure.unit, Quantile(figure.notifier, 0.25),
        Quantile(figure.notifier, 0.75), bare, figure.unit, Quantile(figure.bare, 0.25),
        Quantile(figure.bare, 0.75), bare > 0 ? notifier / bare : 0.0, Quantile(ratios, 0.5),
        Quantile(ratios, 0.25), Quantile(ratios, 0.75), goal, ratios.size());
}

} // namespace

int wmain()
{
    HWND keepDesktop = HiddenWindow(L"KvBenchKeepDesktop");

    Figure notice{"start to first notice", "one window + one dialog", "ms", 1.30, {}, {}};
    Figure memory{"working set, notice shown", "the same bare program", "KiB", 1.25, {}, {}};
    auto bareMainWindow = [] { return FindWindowW(L"KvBareWindow", nullptr); };
    for (int pair = 0; pair < kNoticePairs; ++pair)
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
    }

    Figure handOver{"second start (hand-over)", "FindWindowW + PostMessageW", "ms", 1.10, {}, {}};
    HWND standIn = HiddenWindow(KvProbe::kNotifierClass);
    for (int pair = 0; pair < kHandOverPairs; ++pair)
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
    }
    DestroyWindow(standIn);
    DestroyWindow(keepDesktop);

    std::printf("| Figure | Floor | Notifier median (p25-p75) | Floor median (p25-p75) | Ratio of medians | "
                "Per-pair ratio median (p25-p75) | Goal | Pairs |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    Report(handOver);
    Report(notice);
    Report(memory);
    return 0;
}
