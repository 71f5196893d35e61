// How quickly a freshly started notifier answers while its first notice slides in,
// on a quiet machine and with every core kept busy, against the bare program with one
// window and one dialog:
//  - from the moment the notice (the bare program's dialog) is first visible, for 5
//    seconds, this process sends a harmless message to the notice's message text
//    (WM_GETTEXTLENGTH, what a screen reader or the UI probe asks) and one to the
//    main window (WM_NULL), back to back, and times each round trip;
//  - for the notifier, when the slide-in made its first step and when it came to
//    rest (the first and last change of the pop-up's height), counted from the same
//    moment (it slides 10 steps of 30 ms).
// Busy means one thread per core spinning in a child process of this benchmark
// (started here, ended here, and ending itself when this process ends). The table
// gives, per condition and program, the median and worst of each start's longest
// round trip, the 99th percentile of all round trips, and how many took over 100 ms.
// Arguments `idle` and `busy` choose conditions; KV_BENCH_STARTS sets the starts per
// program and condition (10); KV_BENCH_SAMPLES=1 prints every start.
#include "Probe.h"
#include "ProcessStart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace
{

constexpr int kDefaultStarts = 10;
constexpr double kWatchMs = 5000;
constexpr UINT kSendTimeoutMs = 10000;
constexpr double kSlowMs = 100;
constexpr DWORD kSettleMs = 300;
constexpr DWORD kLoadWarmUpMs = 500;
constexpr wchar_t kNotifierArguments[] = L"/repair /timeout:30 /locale:en-US";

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

void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

void Finish(PROCESS_INFORMATION& info)
{
    if (info.hProcess && WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

// --- the load -------------------------------------------------------------------

DWORD WINAPI Spin(void*)
{
    volatile unsigned long long counter = 0;
    for (;;)
        counter = counter + 1;
}

// The child's part: `threads` spinning threads until the parent ends or ends it.
int RunSpinner(DWORD parentId, int threads)
{
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parentId);
    if (!parent)
        return 1;
    for (int i = 0; i < threads; ++i)
        CloseHandle(CreateThread(nullptr, 0, Spin, nullptr, 0, nullptr));
    WaitForSingleObject(parent, INFINITE);
    ExitProcess(0);
}

class CBusyCores
{
  public:
    explicit CBusyCores(int threads)
    {
        const std::wstring path = Beside(L"bench_responsiveness.exe");
        const std::wstring commandLine = L"\"" + path + L"\" --spin " +
                                         std::to_wstring(GetCurrentProcessId()) + L" " +
                                         std::to_wstring(threads);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!KvTest::StartProcess(path.c_str(), commandLine, FALSE, 0, nullptr, startup, m_info))
            m_info = {};
        Sleep(kLoadWarmUpMs);
    }
    ~CBusyCores()
    {
        if (!m_info.hProcess)
            return;
        TerminateProcess(m_info.hProcess, 0);
        WaitForSingleObject(m_info.hProcess, 5000);
        CloseHandle(m_info.hThread);
        CloseHandle(m_info.hProcess);
    }
    CBusyCores(const CBusyCores&) = delete;
    CBusyCores& operator=(const CBusyCores&) = delete;
    bool Running() const { return m_info.hProcess != nullptr; }

  private:
    PROCESS_INFORMATION m_info{};
};

// The host's load average, read through Wine's view of the Unix file system.
std::string LoadAverage()
{
    FILE* file = _wfopen(L"Z:\\proc\\loadavg", L"r");
    if (!file)
        return "?";
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read)
        return "?";
    std::string text(line);
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = text.find(' ', end + (field ? 1 : 0));
    return text.substr(0, end);
}

// --- one start --------------------------------------------------------------------

struct WindowSearch
{
    DWORD processId;
    HWND popup;
    HWND message;
};

// A visible top-level window of the process holding the message control, directly
// (the bare dialog) or in a child dialog (an alert).
BOOL CALLBACK FindNotice(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window))
        return TRUE;
    HWND message = GetDlgItem(window, KvProbe::kMessageControl);
    for (HWND child = FindWindowExW(window, nullptr, nullptr, nullptr); !message && child;
         child = FindWindowExW(window, child, nullptr, nullptr))
        message = GetDlgItem(child, KvProbe::kMessageControl);
    if (!message || !IsWindowVisible(message))
        return TRUE;
    search->popup = window;
    search->message = message;
    return FALSE;
}

struct Start
{
    bool seen = false;
    double visibleMs = 0;    // from process creation to the notice first visible
    double firstStepMs = -1; // from then to the pop-up's first change of height
    double slideDoneMs = -1; // from then to its last change of height
    int lastHeight = 0;
    int timeouts = 0;
    std::vector<double> roundTrips;
};

double TimedSend(HWND window, UINT message, Start& start)
{
    DWORD_PTR result = 0;
    const double before = NowMs();
    if (!SendMessageTimeoutW(window, message, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result))
        ++start.timeouts;
    const double elapsed = NowMs() - before;
    start.roundTrips.push_back(elapsed);
    return elapsed;
}

HWND MainWindowOf(DWORD processId, const wchar_t* className)
{
    for (HWND window = FindWindowExW(nullptr, nullptr, className, nullptr); window;
         window = FindWindowExW(nullptr, window, className, nullptr))
        if (KvProbe::ProcessOf(window) == processId)
            return window;
    return nullptr;
}

Start WatchOnce(const wchar_t* exe, const wchar_t* arguments, const wchar_t* mainClass)
{
    Start result;
    Sleep(kSettleMs);
    Pump();
    const std::wstring path = Beside(exe);
    const std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const double created = NowMs();
    if (!KvTest::StartProcess(path.c_str(), commandLine, FALSE, 0, nullptr, startup, info))
        return result;
    WindowSearch search{info.dwProcessId, nullptr, nullptr};
    while (NowMs() < created + 15000)
    {
        EnumWindows(FindNotice, reinterpret_cast<LPARAM>(&search));
        if (search.message)
            break;
        Sleep(1);
    }
    if (search.message)
    {
        result.seen = true;
        const double visible = NowMs();
        result.visibleMs = visible - created;
        HWND main = MainWindowOf(info.dwProcessId, mainClass);
        RECT rect{};
        GetWindowRect(search.popup, &rect);
        result.lastHeight = rect.bottom - rect.top;
        while (NowMs() < visible + kWatchMs)
        {
            TimedSend(search.message, WM_GETTEXTLENGTH, result);
            if (main)
                TimedSend(main, WM_NULL, result);
            if (GetWindowRect(search.popup, &rect) && rect.bottom - rect.top != result.lastHeight)
            {
                result.lastHeight = rect.bottom - rect.top;
                result.slideDoneMs = NowMs() - visible;
                if (result.firstStepMs < 0)
                    result.firstStepMs = result.slideDoneMs;
            }
        }
    }
    if (HWND main = MainWindowOf(info.dwProcessId, mainClass))
        PostMessageW(main, WM_CLOSE, 0, 0);
    Finish(info);
    return result;
}

// --- the table --------------------------------------------------------------------

struct Row
{
    const char* program;
    bool slides;
    std::vector<Start> starts;
};

void PrintSample(const char* condition, const char* program, int index, const Start& start)
{
    if (!start.seen)
    {
        std::printf("%s %s start %d: no notice\n", condition, program, index);
        return;
    }
    int slow = 0;
    for (double trip : start.roundTrips)
        slow += trip > kSlowMs;
    std::printf(
        "%s %s start %d: visible after %.1f ms, %zu round trips, longest %.1f ms, p99 %.2f ms, "
        "%d over %.0f ms, %d timed out, first slide step %.0f ms, slide-in done %.0f ms, final height %d\n",
        condition, program, index, start.visibleMs, start.roundTrips.size(), Quantile(start.roundTrips, 1.0),
        Quantile(start.roundTrips, 0.99), slow, kSlowMs, start.timeouts, start.firstStepMs, start.slideDoneMs,
        start.lastHeight);
}

void PrintRow(const char* condition, const Row& row)
{
    std::vector<double> longest, all, firstSteps, slides, visible;
    int slow = 0, startsWithSlow = 0, missing = 0, timeouts = 0;
    for (const Start& start : row.starts)
    {
        if (!start.seen)
        {
            ++missing;
            continue;
        }
        int slowHere = 0;
        for (double trip : start.roundTrips)
            slowHere += trip > kSlowMs;
        slow += slowHere;
        startsWithSlow += slowHere > 0;
        timeouts += start.timeouts;
        longest.push_back(Quantile(start.roundTrips, 1.0));
        all.insert(all.end(), start.roundTrips.begin(), start.roundTrips.end());
        firstSteps.push_back(start.firstStepMs);
        slides.push_back(start.slideDoneMs);
        visible.push_back(start.visibleMs);
    }
    char firstStep[64] = "-", slide[64] = "-";
    if (row.slides && !slides.empty())
    {
        std::snprintf(firstStep, sizeof firstStep, "%.0f ms (%.0f)", Quantile(firstSteps, 0.5),
                      Quantile(firstSteps, 1.0));
        std::snprintf(slide, sizeof slide, "%.0f ms (%.0f)", Quantile(slides, 0.5), Quantile(slides, 1.0));
    }
    std::printf("| %s | %s | %.0f ms | %.1f ms (%.1f) | %.1f ms | %.2f ms | %d of %zu (%d starts) | %s | %s "
                "| %zu%s |\n",
                condition, row.program, Quantile(visible, 0.5), Quantile(longest, 0.5),
                Quantile(longest, 1.0), Quantile(longest, 0.9), Quantile(all, 0.99), slow, all.size(),
                startsWithSlow, firstStep, slide, longest.size(),
                missing || timeouts ? " (see samples)" : "");
}

// A hidden top-level window: Wine's desktop process stays up for the whole run.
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

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 4 && wcscmp(argv[1], L"--spin") == 0)
        return RunSpinner(static_cast<DWORD>(_wtoi(argv[2])), _wtoi(argv[3]));

    const bool samples = GetEnvironmentVariableW(L"KV_BENCH_SAMPLES", nullptr, 0) != 0;
    int starts = kDefaultStarts;
    wchar_t count[16] = {};
    if (GetEnvironmentVariableW(L"KV_BENCH_STARTS", count, ARRAYSIZE(count)) && _wtoi(count) > 0)
        starts = _wtoi(count);
    auto wanted = [&](const wchar_t* name) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (wcscmp(argv[i], name) == 0)
                return true;
        return false;
    };
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const int cores = static_cast<int>(system.dwNumberOfProcessors);
    HWND keepDesktop = HiddenWindow(L"KvBenchKeepDesktop");

    struct Condition
    {
        const wchar_t* name;
        std::string label;
        Row notifier;
        Row bare;
    };
    std::vector<Condition> conditions;
    if (wanted(L"idle"))
        conditions.push_back({L"idle", "idle", {"notifier", true, {}}, {"bare window", false, {}}});
    if (wanted(L"busy"))
        conditions.push_back({L"busy",
                              "busy (" + std::to_string(cores) + " spinning threads)",
                              {"notifier", true, {}},
                              {"bare window", false, {}}});

    for (Condition& condition : conditions)
    {
        const bool busy = wcscmp(condition.name, L"busy") == 0;
        CBusyCores* load = busy ? new CBusyCores(cores) : nullptr;
        if (load && !load->Running())
            condition.label += ", load did not start";
        std::printf("%s: load average %s at the start\n", condition.label.c_str(), LoadAverage().c_str());
        for (int i = 0; i < starts; ++i)
        {
            Start notifier, bare;
            if (i % 2 == 0)
            {
                notifier = WatchOnce(L"KvTrayNotify.exe", kNotifierArguments, KvProbe::kNotifierClass);
                bare = WatchOnce(L"bare_window.exe", L"", L"KvBareWindow");
            }
            else
            {
                bare = WatchOnce(L"bare_window.exe", L"", L"KvBareWindow");
                notifier = WatchOnce(L"KvTrayNotify.exe", kNotifierArguments, KvProbe::kNotifierClass);
            }
            if (samples)
            {
                PrintSample(condition.label.c_str(), "notifier", i, notifier);
                PrintSample(condition.label.c_str(), "bare window", i, bare);
                std::fflush(stdout);
            }
            condition.notifier.starts.push_back(notifier);
            condition.bare.starts.push_back(bare);
        }
        std::printf("%s: load average %s at the end\n", condition.label.c_str(), LoadAverage().c_str());
        delete load;
    }
    DestroyWindow(keepDesktop);

    std::printf(
        "| Condition | Program | Notice visible after (median) | Longest round trip per start, median "
        "(worst) | p90 of starts' longest | p99 of all round trips | Round trips over 100 ms | "
        "First slide step, median (worst) | Slide-in at rest, median (worst) | Starts |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Condition& condition : conditions)
    {
        PrintRow(condition.label.c_str(), condition.notifier);
        PrintRow(condition.label.c_str(), condition.bare);
    }
    return 0;
}
