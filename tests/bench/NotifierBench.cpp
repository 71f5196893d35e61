// Start-up costs of KvTrayNotify against bare programs doing the least of the
// same job, as ratios from one run:
//  - a later start handing its command over, against FindWindowW + PostMessageW;
//  - a new instance up to its first alert on screen, against one window and one
//    dialog;
//  - the working set of the running notifier, against that bare program.
#include "Probe.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr int kHandOverRounds = 21;
constexpr int kAlertRounds = 9;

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

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

struct Showing
{
    double ms = 0;
    SIZE_T workingSet = 0;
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
// dialog) or through its content (an alert).
bool MessageShown(DWORD processId)
{
    std::pair<DWORD, bool> search{processId, false};
    EnumWindows(FindMessageWindow, reinterpret_cast<LPARAM>(&search));
    return search.second || !KvProbe::ReadAlerts(processId).empty();
}

Showing ShowingMs(const wchar_t* exe, const wchar_t* arguments, const std::function<HWND()>& mainWindow)
{
    Showing result;
    const double start = NowMs();
    PROCESS_INFORMATION info = Start(exe, arguments);
    KvProbe::WaitUntil([&] { return MessageShown(info.dwProcessId); }, 10000);
    result.ms = NowMs() - start;
    Sleep(1500); // let the pop-up finish sliding in before the memory is read
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(info.hProcess, &counters, sizeof(counters)))
        result.workingSet = counters.WorkingSetSize;
    if (HWND window = mainWindow())
        PostMessageW(window, WM_CLOSE, 0, 0);
    Finish(info);
    return result;
}

// Plays the running instance for the hand-over rounds: receives and drops.
HWND StandInInstance()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = KvProbe::kNotifierClass;
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, KvProbe::kNotifierClass, L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

void Report(const char* what, double notifier, double bare, const char* unit)
{
    std::printf("%-34s notifier %9.1f %s   bare %9.1f %s   ratio %5.2f\n", what, notifier, unit, bare, unit,
                notifier / bare);
}

} // namespace

int wmain()
{
    std::vector<double> notifierAlert, bareAlert, notifierMemory, bareMemory;
    for (int round = 0; round < kAlertRounds; ++round)
    {
        Showing notifier = ShowingMs(L"KvTrayNotify.exe", L"/install", KvProbe::FindNotifier);
        Showing bare =
            ShowingMs(L"bare_window.exe", L"", [] { return FindWindowW(L"KvBareWindow", nullptr); });
        notifierAlert.push_back(notifier.ms);
        bareAlert.push_back(bare.ms);
        notifierMemory.push_back(static_cast<double>(notifier.workingSet) / 1024.0);
        bareMemory.push_back(static_cast<double>(bare.workingSet) / 1024.0);
    }

    HWND standIn = StandInInstance();
    std::vector<double> notifierHandOver, bareHandOver;
    for (int round = 0; round < kHandOverRounds; ++round)
    {
        notifierHandOver.push_back(HandOverMs(L"KvTrayNotify.exe", L"/postinstall /timeout:10"));
        bareHandOver.push_back(HandOverMs(L"bare_post.exe", L""));
    }
    DestroyWindow(standIn);

    std::printf("medians of %d hand-overs and %d first alerts\n", kHandOverRounds, kAlertRounds);
    Report("second start hand-over", Median(notifierHandOver), Median(bareHandOver), "ms ");
    Report("new instance to first alert", Median(notifierAlert), Median(bareAlert), "ms ");
    Report("working set with the alert shown", Median(notifierMemory), Median(bareMemory), "KiB");
    return 0;
}
