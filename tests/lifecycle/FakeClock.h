// The lifecycle's inputs as tests give them: a clock the test turns (local time in
// whole seconds from a fixed day) and the user's notification state.
#pragma once
#include "Lifecycle.h"

#include <cstdint>

namespace KvTest
{

class CFakeClock : public IClock
{
  public:
    // 14 December 2025, 10:00.
    static constexpr double kStartDay = 46005.0 + 10.0 / 24.0;

    explicit CFakeClock(double startDay = kStartDay) : m_start(startDay) {}

    CDateTime Now() const override
    {
        const int64_t seconds = (m_ms >= 0 ? m_ms : m_ms - 999) / 1000;
        return CDateTime(m_start + static_cast<double>(seconds) / 86400.0);
    }
    void Advance(int64_t ms) { m_ms += ms; }
    void AdvanceMinutes(int64_t minutes) { m_ms += minutes * 60000; }
    int64_t Ms() const { return m_ms; }
    // The local time, in ms from the default start, of a date a default clock told.
    static int64_t MsOf(const CDateTime& when) { return MillisecondsBetween(CDateTime(kStartDay), when); }

  private:
    double m_start;
    int64_t m_ms = 0;
};

// Whether the user presents (a full-screen program, a presentation, a busy state).
class CFakeUserState : public IUserNotificationState
{
  public:
    bool UserBusy() const override { return busy; }
    bool busy = false;
};

} // namespace KvTest
