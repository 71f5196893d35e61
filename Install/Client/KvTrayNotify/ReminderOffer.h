// Which postponements a restart notice offers: the one rule, decided by the
// notification lifecycle with its clock when it asks for a notice, and carried out by
// the alert.
#pragma once
#include "DateTime.h"

#include <cstdint>

// Minutes left for a postponement: whole minutes to the deadline less 5, or 20000 when
// there is no deadline. Signed: a deadline already passed gives a negative count.
int32_t RemainingMinutes(const CDateTime& now, const CDateTime& deadline);

// What the restart notice offers with `remaining` minutes left.
struct ReminderOffer
{
    bool buttonShown = true;      // "Remind me later", and closing postpones by 10 minutes
    bool hourEnabled = true;      // "After 1 hour"
    bool fourHoursEnabled = true; // "After 4 hours"

    bool operator==(const ReminderOffer&) const = default;
};
ReminderOffer ReminderOfferFor(int32_t remaining);

// What a notice shown at `now` for `deadline` offers.
inline ReminderOffer ReminderOfferAt(const CDateTime& now, const CDateTime& deadline)
{
    return ReminderOfferFor(RemainingMinutes(now, deadline));
}
