/*
 * Turns the time left before a restart, less a 5-minute margin, into the postponements a notice
 * offers, each enabled only when it fits.
 */
#include "ReminderOffer.h"

#include <array>

namespace
{
constexpr int32_t kNoDeadlineMinutes = 20000;
// A reminder comes at least this long before the restart.
constexpr int32_t kDeadlineMargin = 5;
constexpr std::array<int32_t, 3> kPostponements = {10, 60, 240};
} // namespace

int32_t RemainingMinutes(const CDateTime& now, const CDateTime& deadline)
{
    if (!deadline.IsValid())
        return kNoDeadlineMinutes;
    return WholeMinutesBetween(now, deadline) - kDeadlineMargin;
}

ReminderOffer ReminderOfferFor(int32_t remaining)
{
    if (remaining < kPostponements[0])
        return ReminderOffer{false, false, false};
    // With 65 minutes to the deadline, 60 remain: the button and the hour are offered, but not
    // four hours.
    return ReminderOffer{true, remaining >= kPostponements[1], remaining >= kPostponements[2]};
}
