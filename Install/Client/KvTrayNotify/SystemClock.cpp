#include "SystemClock.h"

#include <windows.h>

namespace
{
constexpr double kMsPerDay = 86400000.0;

CDateTime PlusMs(const CDateTime& when, int64_t ms)
{
    return CDateTime(
        LinearDaysToOleDate(OleDateToLinearDays(when.Days()) + static_cast<double>(ms) / kMsPerDay));
}
} // namespace

// The tick count goes on while the computer sleeps, so a deadline slept through has
// passed on waking, as it has for the user.
CSystemClock::CSystemClock() : m_startUtc(CDateTime::UtcNow()), m_startTick(GetTickCount64()) {}

CDateTime CSystemClock::ExactNow() const
{
    return PlusMs(m_startUtc, static_cast<int64_t>(GetTickCount64() - m_startTick));
}

CDateTime CSystemClock::Now() const
{
    // Whole seconds, as the lifecycle counts them.
    const CDateTime exact = ExactNow();
    return PlusMs(exact, -(MillisecondsBetween(CDateTime(0.0), exact) % 1000));
}

// Whole seconds: the tick count and the system clock drift apart by milliseconds, and a
// time shown must not move with them.
CDateTime CSystemClock::OnTheSystemClock(const CDateTime& instant) const
{
    const int64_t clockSetBy = MillisecondsBetween(ExactNow(), CDateTime::UtcNow());
    return PlusMs(instant, (clockSetBy + (clockSetBy >= 0 ? 500 : -500)) / 1000 * 1000);
}

CDateTime CSystemClock::ToLocal(const CDateTime& instant) const
{
    // No deadline has no local time either: a notice without one names none.
    if (!instant.IsValid())
        return CDateTime::Invalid();
    return LocalTimeOf(OnTheSystemClock(instant));
}
