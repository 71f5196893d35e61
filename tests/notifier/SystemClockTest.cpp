// The running program's clock: time going by moves its instant, setting the system clock
// moves only the local time it shows. The platform's clocks are replaced in this process.
#include "DateTime.h"
#include "IatPatch.h"
#include "SystemClock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

ULONGLONG g_ticks = 5000000;
int64_t g_clockSetByMs = 0;

ULONGLONG WINAPI FakeTickCount()
{
    return g_ticks;
}

// The system clock as the user set it: the real one moved by g_clockSetByMs.
void WINAPI SetSystemClock(SYSTEMTIME* time)
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value{};
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    value.QuadPart += static_cast<ULONGLONG>(g_clockSetByMs * 10000);
    now.dwLowDateTime = value.LowPart;
    now.dwHighDateTime = value.HighPart;
    FileTimeToSystemTime(&now, time);
}

} // namespace

TEST(SystemClock, SettingTheClockMovesNoInstantOnlyTheLocalTimeShown)
{
    const HMODULE self = GetModuleHandleW(nullptr);
    KvTest::ScopedImportPatch ticks(self, "kernel32.dll", "GetTickCount64",
                                    reinterpret_cast<void*>(FakeTickCount));
    KvTest::ScopedImportPatch system(self, "kernel32.dll", "GetSystemTime",
                                     reinterpret_cast<void*>(SetSystemClock));
    ASSERT_TRUE(ticks.Active());
    ASSERT_TRUE(system.Active());
    g_clockSetByMs = 0;
    const ULONGLONG startTicks = g_ticks;
    const CSystemClock clock;
    const CDateTime start = clock.Now();

    struct Case
    {
        const char* what;
        int64_t elapsedMs;  // time gone by since the start
        int64_t clockSetBy; // how far the system clock now reads from the start's reading plus that
    };
    const Case cases[] = {
        {"time goes by", 90000, 0},
        {"the clock set an hour forward", 90000, 3600000},
        {"the clock set a day back", 180000, -86400000},
        {"the clock set 12 hours forward", 180000, 12 * 3600000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_ticks = startTicks + static_cast<ULONGLONG>(c.elapsedMs);
        g_clockSetByMs = c.elapsedMs + c.clockSetBy;
        EXPECT_EQ(MillisecondsBetween(start, clock.Now()), c.elapsedMs);
        // Now is shown as the system clock, as set, reads now.
        const int64_t shownOff =
            MillisecondsBetween(LocalTimeOf(CDateTime::UtcNow()), clock.ToLocal(clock.Now()));
        EXPECT_LE(std::llabs(shownOff), 1000) << shownOff;
    }
}

// A notice without a restart names no time: no deadline has no local time.
TEST(SystemClock, NoInstantHasNoLocalTime)
{
    const CSystemClock clock;
    EXPECT_FALSE(clock.ToLocal(CDateTime::Invalid()).IsValid());
    EXPECT_TRUE(clock.ToLocal(clock.Now()).IsValid());
}
