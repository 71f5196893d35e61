// The benchmarks' clock: wall time from the performance counter, the finest clock
// Windows has. Wall time, because Wine's processor times of a short child process are
// too coarse to compare (docs/testing-under-wine.md); read twice and subtracted, the
// start of the count does not matter.
#pragma once
#include <windows.h>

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

} // namespace KvTest
