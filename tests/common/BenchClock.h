// The benchmarks' clock: wall time from the performance counter, the finest clock
// Windows has. Wall time, because Wine's processor times of a short child process are
// too coarse to compare (docs/testing-under-wine.md); read twice and subtracted, the
// start of the count does not matter.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace KvTest
{

// Seconds on the performance counter.
inline double CounterSeconds()
{
    // Fixed at boot: asked once.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

// Milliseconds on the same clock.
inline double CounterMilliseconds()
{
    return 1000.0 * CounterSeconds();
}

// A file in the benchmark's own folder.
inline std::wstring Beside(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

// The value below which the given share of the values lie (nearest rank).
inline double Quantile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// Whether the figure `name` is wanted: every figure when no argument names one.
inline bool FigureWanted(int argc, wchar_t** argv, const wchar_t* name)
{
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (wcscmp(argv[i], name) == 0)
            return true;
    return false;
}

// KV_BENCH_SAMPLES set: every sample is printed, not only the table.
inline bool SamplesWanted()
{
    return GetEnvironmentVariableW(L"KV_BENCH_SAMPLES", nullptr, 0) != 0;
}

} // namespace KvTest
