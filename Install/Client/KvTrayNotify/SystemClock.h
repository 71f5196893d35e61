// The running program's clock: the instant is UTC as read at the start plus the time
// gone by since, so setting the system clock moves no deadline; it is shown in local
// time as the system clock and its zone read at the moment of showing.
#pragma once
#include "Lifecycle.h"

#include <cstdint>

class CSystemClock : public IClock
{
  public:
    CSystemClock();
    CDateTime Now() const override;
    CDateTime ToLocal(const CDateTime& instant) const override;

  private:
    CDateTime ExactNow() const;
    // The instant to which the system clock, as set now, gives `instant`'s reading.
    CDateTime OnTheSystemClock(const CDateTime& instant) const;

    CDateTime m_startUtc;
    uint64_t m_startTick;
};
