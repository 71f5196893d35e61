// The lifecycle's inputs as tests give them: a clock the test turns (instants in whole
// seconds from a fixed day, shown in local time by a zone the test sets) and the user's
// notification state.
#pragma once
#include "Lifecycle.h"

#include <cstdint>
#include <limits>

namespace KvTest
{

class CFakeClock : public IClock
{
  public:
    // 14 December 2025, 10:00 UTC.
    static constexpr double kStartDay = 46005.0 + 10.0 / 24.0;

    explicit CFakeClock(double startDay = kStartDay) : m_start(startDay) {}

    CDateTime Now() const override
    {
        const int64_t seconds = (m_ms >= 0 ? m_ms : m_ms - 999) / 1000;
        return CDateTime(m_start + static_cast<double>(seconds) / 86400.0);
    }
    // Local time is UTC plus the zone's offset for the instant shown: the offset before
    // the zone's change to or from daylight saving time, or the one after it.
    CDateTime ToLocal(const CDateTime& instant) const override
    {
        if (!instant.IsValid())
            return CDateTime::Invalid();
        const int64_t at = MillisecondsBetween(CDateTime(m_start), instant);
        const int32_t offset = at >= m_changeAtMs ? m_offsetAfter : m_offset;
        return instant.PlusMinutes(offset);
    }
    void Advance(int64_t ms) { m_ms += ms; }
    void AdvanceMinutes(int64_t minutes) { m_ms += minutes * 60000; }
    int64_t Ms() const { return m_ms; }
    // The user picks another zone (or sets the clock, which the notifier shows alike).
    void SetZone(int32_t offsetMinutes)
    {
        m_offset = m_offsetAfter = offsetMinutes;
        m_changeAtMs = std::numeric_limits<int64_t>::max();
    }
    // The zone changes to or from daylight saving time at `atMs` from the start.
    void SetDaylightChange(int64_t atMs, int32_t offsetAfterMinutes)
    {
        m_changeAtMs = atMs;
        m_offsetAfter = offsetAfterMinutes;
    }
    // The instant, in ms from the default start, of a date a default clock told.
    static int64_t MsOf(const CDateTime& when) { return MillisecondsBetween(CDateTime(kStartDay), when); }

  private:
    double m_start;
    int64_t m_ms = 0;
    int32_t m_offset = 0;
    int32_t m_offsetAfter = 0;
    int64_t m_changeAtMs = std::numeric_limits<int64_t>::max();
};

// Whether the user presents (a full-screen program, a presentation, a busy state).
class CFakeUserState : public IUserNotificationState
{
  public:
    bool UserBusy() const override { return busy; }
    bool busy = false;
};

} // namespace KvTest
