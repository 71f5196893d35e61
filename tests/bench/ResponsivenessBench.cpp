// How quickly a freshly started notifier answers while its first notice slides in,
// on a quiet machine and with every core kept busy, against the bare program with one
// window and one dialog:
//  - from the moment the notice (the bare program's dialog) is first visible, for 5
//    seconds, this process sends a harmless message to the notice's message text
//    (WM_GETTEXTLENGTH, what a screen reader or the UI probe asks) and one to the
//    main window (WM_NULL), back to back, and times each round trip;
//  - for the notifier, when the slide-in made its first step and when it came to
//    rest (the first and last change of the pop-up's height), counted from the same
//    moment (it slides 10 steps of 86 ms: at rest after about 0.8 s).
// The longest round trip is given for the slide-in (for the bare program: the first
// 0.8 s) and for the rest of the 5 seconds apart: work the notifier leaves until its
// notice has arrived shows in the second. Busy means one thread per core spinning in
// a child process of this benchmark (started here, ended here, and ending itself when
// this process ends); the programs take turns, round by round. The table gives, per
// condition and program, medians and worst cases over the starts, the 99th percentile
// of all round trips and how many took over 100 ms.
// Arguments `idle` and `busy` choose conditions; KV_BENCH_STARTS sets the starts per
// program and condition (10); KV_BENCH_SAMPLES=1 prints every start; KV_BENCH_NOTIFIERS
// names the notifier executables beside this one to compare, separated by commas
// (KvTrayNotify.exe).
#include "Probe.h"
#include "BenchClock.h"
#include "MessagePump.h"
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
// The notifier's notice slides in 9 steps of 86 ms.
constexpr double kNominalSlideMs = 800;
constexpr DWORD kSettleMs = 300;
constexpr DWORD kLoadWarmUpMs = 500;
constexpr wchar_t kNotifierArguments[] = L"/repair /timeout:30 /locale:en-US";

double NowMs()
{
    return KvTest::CounterMilliseconds();
}

void Finish(const KvTest::CStartedProcess& started)
{
    if (started.process && WaitForSingleObject(started.process.Get(), 10000) != WAIT_OBJECT_0)
        TerminateProcess(started.process.Get(), 1);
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
        const std::wstring path = KvTest::Beside(L"bench_responsiveness.exe");
        const std::wstring commandLine = L"\"" + path + L"\" --spin " +
                                         std::to_wstring(GetCurrentProcessId()) + L" " +
                                         std::to_wstring(threads);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        KvTest::StartProcess(path.c_str(), commandLine, FALSE, 0, nullptr, startup, m_spinner);
        Sleep(kLoadWarmUpMs);
    }
    ~CBusyCores()
    {
        if (!m_spinner.process)
            return;
        TerminateProcess(m_spinner.process.Get(), 0);
        WaitForSingleObject(m_spinner.process.Get(), 5000);
    }
    CBusyCores(const CBusyCores&) = delete;
    CBusyCores& operator=(const CBusyCores&) = delete;
    bool Running() const { return static_cast<bool>(m_spinner.process); }

  private:
    KvTest::CStartedProcess m_spinner;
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

struct Trip
{
    double atMs; // from the notice first visible to the send
    double ms;
};

struct Start
{
    bool seen = false;
    double visibleMs = 0;    // from process creation to the notice first visible
    double firstStepMs = -1; // from then to the pop-up's first change of height
    double slideDoneMs = -1; // from then to its last change of height
    int lastHeight = 0;
    int timeouts = 0;
    std::vector<Trip> trips;
};

void TimedSend(HWND window, UINT message, double visible, Start& start)
{
    DWORD_PTR result = 0;
    const double before = NowMs();
    if (!SendMessageTimeoutW(window, message, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result))
        ++start.timeouts;
    start.trips.push_back(Trip{before - visible, NowMs() - before});
}

HWND MainWindowOf(DWORD processId, const wchar_t* className)
{
    for (HWND window = FindWindowExW(nullptr, nullptr, className, nullptr); window;
         window = FindWindowExW(nullptr, window, className, nullptr))
        if (KvProbe::ProcessOf(window) == processId)
            return window;
    return nullptr;
}

Start WatchOnce(const std::wstring& exe, const wchar_t* arguments, const wchar_t* mainClass)
{
    Start result;
    Sleep(kSettleMs);
    UiTest::PumpPending();
    const std::wstring path = KvTest::Beside(exe.c_str());
    const std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    KvTest::CStartedProcess info;
    const double created = NowMs();
    if (!KvTest::StartProcess(path.c_str(), commandLine, FALSE, 0, nullptr, startup, info))
        return result;
    WindowSearch search{info.processId, nullptr, nullptr};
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
        HWND main = MainWindowOf(info.processId, mainClass);
        RECT rect{};
        GetWindowRect(search.popup, &rect);
        result.lastHeight = rect.bottom - rect.top;
        while (NowMs() < visible + kWatchMs)
        {
            TimedSend(search.message, WM_GETTEXTLENGTH, visible, result);
            if (main)
                TimedSend(main, WM_NULL, visible, result);
            if (GetWindowRect(search.popup, &rect) && rect.bottom - rect.top != result.lastHeight)
            {
                result.lastHeight = rect.bottom - rect.top;
                result.slideDoneMs = NowMs() - visible;
                if (result.firstStepMs < 0)
                    result.firstStepMs = result.slideDoneMs;
            }
        }
    }
    if (HWND main = MainWindowOf(info.processId, mainClass))
        PostMessageW(main, WM_CLOSE, 0, 0);
    Finish(info);
    return result;
}

// --- the table --------------------------------------------------------------------

struct Program
{
    std::wstring exe;
    const wchar_t* arguments;
    const wchar_t* mainClass;
    bool slides;
};

// The longest round trip begun while the notice slid in (for a program whose window
// does not slide: within the nominal slide-in), and the longest one begun afterwards.
struct Longest
{
    double sliding = 0;
    double after = 0;
};

Longest LongestTrips(const Start& start, bool slides)
{
    const double restMs = slides ? start.slideDoneMs : kNominalSlideMs;
    Longest longest;
    for (const Trip& trip : start.trips)
    {
        double& slot = trip.atMs < restMs ? longest.sliding : longest.after;
        slot = std::max(slot, trip.ms);
    }
    return longest;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

void PrintSample(const std::string& condition, const Program& program, int index, const Start& start)
{
    if (!start.seen)
    {
        std::printf("%s %s start %d: no notice\n", condition.c_str(), Narrow(program.exe).c_str(), index);
        return;
    }
    int slow = 0;
    std::vector<double> trips;
    for (const Trip& trip : start.trips)
    {
        slow += trip.ms > kSlowMs;
        trips.push_back(trip.ms);
    }
    const Longest longest = LongestTrips(start, program.slides);
    std::printf(
        "%s %s start %d: visible after %.1f ms, first slide step %.0f ms, at rest %.0f ms (height %d), "
        "%zu round trips, longest %.1f ms while sliding in and %.1f ms after, p99 %.2f ms, %d over "
        "%.0f ms, %d timed out\n",
        condition.c_str(), Narrow(program.exe).c_str(), index, start.visibleMs, start.firstStepMs,
        start.slideDoneMs, start.lastHeight, trips.size(), longest.sliding, longest.after,
        KvTest::Quantile(trips, 0.99), slow, kSlowMs, start.timeouts);
}

// "median (worst)" of the values, or "-".
std::string MedianAndWorst(const std::vector<double>& values, const char* format)
{
    if (values.empty())
        return "-";
    char text[64] = {};
    std::snprintf(text, sizeof text, format, KvTest::Quantile(values, 0.5), KvTest::Quantile(values, 1.0));
    return text;
}

void PrintRow(const std::string& condition, const Program& program, const std::vector<Start>& starts)
{
    std::vector<double> visible, firstSteps, rests, sliding, after, all;
    int slow = 0, startsWithSlow = 0, missing = 0, timeouts = 0;
    for (const Start& start : starts)
    {
        if (!start.seen)
        {
            ++missing;
            continue;
        }
        int slowHere = 0;
        for (const Trip& trip : start.trips)
        {
            slowHere += trip.ms > kSlowMs;
            all.push_back(trip.ms);
        }
        slow += slowHere;
        startsWithSlow += slowHere > 0;
        timeouts += start.timeouts;
        visible.push_back(start.visibleMs);
        if (program.slides)
        {
            firstSteps.push_back(start.firstStepMs);
            rests.push_back(start.slideDoneMs);
        }
        const Longest longest = LongestTrips(start, program.slides);
        sliding.push_back(longest.sliding);
        after.push_back(longest.after);
    }
    std::printf(
        "| %s | %s | %.0f ms | %s | %s | %s | %s | %.2f ms | %d of %zu (%d starts) | %zu%s |\n",
        condition.c_str(), Narrow(program.exe).c_str(), KvTest::Quantile(visible, 0.5),
        MedianAndWorst(firstSteps, "%.0f ms (%.0f)").c_str(), MedianAndWorst(rests, "%.0f ms (%.0f)").c_str(),
        MedianAndWorst(sliding, "%.1f ms (%.1f)").c_str(), MedianAndWorst(after, "%.1f ms (%.1f)").c_str(),
        KvTest::Quantile(all, 0.99), slow, all.size(), startsWithSlow, visible.size(),
        missing || timeouts ? " (see KV_BENCH_SAMPLES)" : "");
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

// The notifier executables to compare, beside this one: KV_BENCH_NOTIFIERS, names
// separated by commas (say, a copy of an earlier build), or KvTrayNotify.exe.
std::vector<std::wstring> NotifierExecutables()
{
    wchar_t names[1024] = {};
    std::vector<std::wstring> executables;
    if (GetEnvironmentVariableW(L"KV_BENCH_NOTIFIERS", names, ARRAYSIZE(names)) > 0)
    {
        std::wstring list(names);
        for (size_t begin = 0; begin <= list.size();)
        {
            size_t end = list.find(L',', begin);
            if (end == std::wstring::npos)
                end = list.size();
            if (end > begin)
                executables.push_back(list.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    if (executables.empty())
        executables.push_back(L"KvTrayNotify.exe");
    return executables;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 4 && wcscmp(argv[1], L"--spin") == 0)
        return RunSpinner(static_cast<DWORD>(_wtoi(argv[2])), _wtoi(argv[3]));

    const bool samples = KvTest::SamplesWanted();
    int starts = kDefaultStarts;
    wchar_t count[16] = {};
    if (GetEnvironmentVariableW(L"KV_BENCH_STARTS", count, ARRAYSIZE(count)) && _wtoi(count) > 0)
        starts = _wtoi(count);
    auto wanted = [&](const wchar_t* name) { return KvTest::FigureWanted(argc, argv, name); };
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const int cores = static_cast<int>(system.dwNumberOfProcessors);

    std::vector<Program> programs;
    for (const std::wstring& exe : NotifierExecutables())
        programs.push_back(Program{exe, kNotifierArguments, KvProbe::kNotifierClass, true});
    programs.push_back(Program{L"bare_window.exe", L"", L"KvBareWindow", false});

    struct Condition
    {
        bool busy;
        std::string label;
        std::vector<std::vector<Start>> starts; // per program
    };
    std::vector<Condition> conditions;
    if (wanted(L"idle"))
        conditions.push_back({false, "idle", {}});
    if (wanted(L"busy"))
        conditions.push_back({true, "busy (" + std::to_string(cores) + " spinning threads)", {}});

    HWND keepDesktop = HiddenWindow(L"KvBenchKeepDesktop");
    for (Condition& condition : conditions)
    {
        condition.starts.resize(programs.size());
        CBusyCores* load = condition.busy ? new CBusyCores(cores) : nullptr;
        if (load && !load->Running())
            condition.label += ", load did not start";
        std::printf("%s: load average %s at the start\n", condition.label.c_str(), LoadAverage().c_str());
        // Round by round, each program once; which one goes first turns.
        for (int round = 0; round < starts; ++round)
        {
            for (size_t turn = 0; turn < programs.size(); ++turn)
            {
                const size_t index = (turn + static_cast<size_t>(round)) % programs.size();
                const Program& program = programs[index];
                const Start start = WatchOnce(program.exe, program.arguments, program.mainClass);
                if (samples)
                {
                    PrintSample(condition.label, program, round, start);
                    std::fflush(stdout);
                }
                condition.starts[index].push_back(start);
            }
        }
        std::printf("%s: load average %s at the end\n", condition.label.c_str(), LoadAverage().c_str());
        delete load;
    }
    DestroyWindow(keepDesktop);

    std::printf("| Condition | Program | Notice visible after (median) | First slide step, median (worst) | "
                "Slide-in at rest, median (worst) | Longest round trip while sliding in (bare: first 0.8 s), "
                "median (worst) | Longest round trip afterwards, median (worst) | p99 of all round trips | "
                "Round trips over 100 ms | Starts |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Condition& condition : conditions)
        for (size_t index = 0; index < programs.size(); ++index)
            PrintRow(condition.label, programs[index], condition.starts[index]);
    return 0;
}
