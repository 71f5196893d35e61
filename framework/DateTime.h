// A date and time as an OLE automation date: days since 30 December 1899 (midnight), the fraction
// being the time of day, together with a valid/invalid status. Local time unless said otherwise;
// the notifier keeps its deadlines in UTC and turns them into local time only to show them.
#pragma once

#include <cstdint>
#include <string>

class CDateTime
{
  public:
    CDateTime() = default; // valid, 30 December 1899 00:00
    explicit CDateTime(double days) : m_days(days) {}

    static CDateTime Now();    // current local time, whole seconds
    static CDateTime UtcNow(); // current UTC, whole milliseconds
    static CDateTime Invalid();

    bool IsValid() const { return m_valid; }
    void SetInvalid() { m_valid = false; }
    double Days() const { return m_days; }

    // An invalid date stays invalid.
    CDateTime PlusMinutes(int32_t minutes) const;
    // strftime-style ("%H:%M:%S"), rounded to the second; empty for an invalid date.
    std::wstring Format(const wchar_t* fmt) const;
    // The time of day in the user's own time format (no date); empty for an invalid date.
    std::wstring TimeOfDayText() const;
    // The date and the time of day in the user's own formats, separated by a space;
    // empty for an invalid date.
    std::wstring DateAndTimeText() const;

  private:
    double m_days = 0.0;
    bool m_valid = true;
};

// Whether two local times fall on the same calendar day; false when either is invalid.
bool OnSameDay(const CDateTime& a, const CDateTime& b);

struct _TIME_ZONE_INFORMATION;
// The local date and time of a UTC date and time by the rules of `zone` (the computer's current
// zone when null) for that date, daylight saving included; whole seconds. Invalid stays invalid,
// and so does a date the platform cannot convert.
CDateTime LocalTimeOf(const CDateTime& utc, const _TIME_ZONE_INFORMATION* zone = nullptr);

// Whole minutes from now to deadline, rounded half a second away from zero and then truncated toward
// zero; 0 when either date is invalid; saturates at the 32-bit range.
int32_t WholeMinutesBetween(const CDateTime& now, const CDateTime& deadline);

// Days of an OLE automation date on a continuous axis and back: before 30 December 1899 the format keeps
// the time of day as a positive fraction (-1.25 is 29 December 1899, 06:00), so it cannot be used for
// arithmetic as it is.
double OleDateToLinearDays(double oleDate);
double LinearDaysToOleDate(double linearDays);
