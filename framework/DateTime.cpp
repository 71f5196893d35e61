#include "DateTime.h"
#include "KvHandle.h"

#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace
{
constexpr double kSecondsPerDay = 86400.0;

// VarBstrFromDate takes its date in a floating-point register. The notifier loads
// oleaut32 only when first needed, and the delay-load thunk of our toolchain does
// not keep those registers: the first call through it would format a garbage
// date ("12:00:00 AM"). So this one function is looked up by hand, once.
using VarBstrFromDateFunction = HRESULT(WINAPI*)(DATE, LCID, ULONG, BSTR*);

VarBstrFromDateFunction TimeFormatter()
{
    static const VarBstrFromDateFunction function = []() -> VarBstrFromDateFunction {
        HMODULE oleaut = LoadLibraryExW(L"oleaut32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!oleaut)
            return nullptr;
        return reinterpret_cast<VarBstrFromDateFunction>(
            reinterpret_cast<void*>(GetProcAddress(oleaut, "VarBstrFromDate")));
    }();
    return function;
}
constexpr double kMinutesPerDay = 1440.0;
constexpr int64_t kDaysFrom1899To1970 = 25569;

// Days since 1 January 1970 of a proleptic Gregorian date, and back (H. Hinnant's civil calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

std::tm BrokenDown(double oleDate)
{
    const auto seconds = static_cast<int64_t>(std::llround(OleDateToLinearDays(oleDate) * kSecondsPerDay));
    const int64_t dayIndex = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t secondOfDay = seconds - dayIndex * 86400;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    const int64_t unixDay = dayIndex - kDaysFrom1899To1970;
    CivilFromDays(unixDay, year, month, day);

    std::tm parts{};
    parts.tm_year = static_cast<int>(year - 1900);
    parts.tm_mon = static_cast<int>(month) - 1;
    parts.tm_mday = static_cast<int>(day);
    parts.tm_hour = static_cast<int>(secondOfDay / 3600);
    parts.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    parts.tm_sec = static_cast<int>(secondOfDay % 60);
    parts.tm_wday = static_cast<int>(((unixDay % 7) + 11) % 7); // 1 January 1970 was a Thursday
    parts.tm_yday = static_cast<int>(unixDay - DaysFromCivil(year, 1, 1));
    parts.tm_isdst = -1;
    return parts;
}

SYSTEMTIME SystemTimeOf(const std::tm& parts)
{
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(parts.tm_year + 1900);
    time.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    time.wDay = static_cast<WORD>(parts.tm_mday);
    time.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    time.wHour = static_cast<WORD>(parts.tm_hour);
    time.wMinute = static_cast<WORD>(parts.tm_min);
    time.wSecond = static_cast<WORD>(parts.tm_sec);
    return time;
}
} // namespace

double OleDateToLinearDays(double oleDate)
{
    if (oleDate >= 0)
    {
        return oleDate;
    }
    const double whole = std::ceil(oleDate);
    return whole + (whole - oleDate);
}

double LinearDaysToOleDate(double linearDays)
{
    if (linearDays >= 0)
    {
        return linearDays;
    }
    const double whole = std::floor(linearDays);
    const double fraction = linearDays - whole;
    // A negative whole day with a time of day moves away from zero; a whole negative day stays.
    return fraction == 0 ? whole : whole - fraction;
}

namespace
{
// `withMilliseconds` false: whole seconds.
CDateTime FromSystemTime(const SYSTEMTIME& time, bool withMilliseconds)
{
    const int64_t day = DaysFromCivil(time.wYear, time.wMonth, time.wDay) + kDaysFrom1899To1970;
    const int64_t ms = (time.wHour * 3600 + time.wMinute * 60 + time.wSecond) * 1000 +
                       (withMilliseconds ? time.wMilliseconds : 0);
    return CDateTime(static_cast<double>(day) + static_cast<double>(ms) / (kSecondsPerDay * 1000.0));
}
} // namespace

CDateTime CDateTime::Now()
{
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return FromSystemTime(local, false);
}

CDateTime CDateTime::UtcNow()
{
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    return FromSystemTime(utc, true);
}

CDateTime LocalTimeOf(const CDateTime& utc, const _TIME_ZONE_INFORMATION* zone)
{
    if (!utc.IsValid())
    {
        return CDateTime::Invalid();
    }
    const std::tm parts = BrokenDown(utc.Days());
    if (parts.tm_year + 1900 < 1601 || parts.tm_year + 1900 > 30827)
    {
        return CDateTime::Invalid();
    }
    const SYSTEMTIME universal = SystemTimeOf(parts);
    SYSTEMTIME local{};
    // The zone's rules for the date converted, not today's offset: a deadline after the
    // change to or from daylight saving time shows the time the wall clock will show then.
    if (!SystemTimeToTzSpecificLocalTime(zone, &universal, &local))
    {
        return CDateTime::Invalid();
    }
    return FromSystemTime(local, false);
}

CDateTime CDateTime::Invalid()
{
    CDateTime invalid;
    invalid.SetInvalid();
    return invalid;
}

CDateTime CDateTime::PlusMinutes(int32_t minutes) const
{
    if (!m_valid)
    {
        return Invalid();
    }
    return CDateTime(LinearDaysToOleDate(OleDateToLinearDays(m_days) + minutes / kMinutesPerDay));
}

std::wstring CDateTime::Format(const wchar_t* fmt) const
{
    if (!m_valid || !fmt || !*fmt)
    {
        return {};
    }
    const std::tm parts = BrokenDown(m_days);
    wchar_t buffer[256];
    const size_t length = std::wcsftime(buffer, std::size(buffer), fmt, &parts);
    return std::wstring(buffer, length);
}

namespace
{
// The date in the user's own format, as the variant conversion writes it; empty on failure.
std::wstring UserFormatted(double days, ULONG flags)
{
    const VarBstrFromDateFunction format = TimeFormatter();
    KvBase::CBstr text;
    if (!format || FAILED(format(days, LOCALE_USER_DEFAULT, flags, text.Put())) || !text)
    {
        return {};
    }
    return std::wstring(text.Get(), SysStringLen(text.Get()));
}
} // namespace

std::wstring CDateTime::TimeOfDayText() const
{
    return m_valid ? UserFormatted(m_days, VAR_TIMEVALUEONLY) : std::wstring();
}

namespace
{
// The time of day in the user's format through the locale function, which the variant
// conversion uses itself.
std::wstring LocaleTimeOfDay(double days)
{
    const SYSTEMTIME time = SystemTimeOf(BrokenDown(days));
    wchar_t text[80] = {};
    const int length = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, 80);
    return length > 1 ? std::wstring(text, static_cast<size_t>(length - 1)) : std::wstring();
}
} // namespace

// Written as date, space, time, the way the conversion without a flag writes them, but
// always with the time: the conversion leaves out a time of exactly midnight, and a
// restart sentence must name its time.
std::wstring CDateTime::DateAndTimeText() const
{
    if (!m_valid)
    {
        return {};
    }
    const std::wstring date = UserFormatted(m_days, VAR_DATEVALUEONLY);
    std::wstring time = UserFormatted(m_days, VAR_TIMEVALUEONLY);
    if (time.empty())
    {
        time = LocaleTimeOfDay(m_days);
    }
    return date.empty() || time.empty() ? std::wstring() : date + L" " + time;
}

bool OnSameDay(const CDateTime& a, const CDateTime& b)
{
    if (!a.IsValid() || !b.IsValid())
    {
        return false;
    }
    // Whole seconds first, so a time a hair before midnight is not taken for the next day.
    const auto day = [](const CDateTime& d) {
        return std::floor(std::round(OleDateToLinearDays(d.Days()) * kSecondsPerDay) / kSecondsPerDay);
    };
    return day(a) == day(b);
}

int32_t WholeMinutesBetween(const CDateTime& now, const CDateTime& deadline)
{
    if (!now.IsValid() || !deadline.IsValid())
    {
        return 0;
    }
    double days = OleDateToLinearDays(deadline.Days()) - OleDateToLinearDays(now.Days());
    days += (days >= 0 ? 0.5 : -0.5) / kSecondsPerDay;
    const double minutes = std::trunc(days * kMinutesPerDay);
    if (minutes >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (minutes <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(minutes);
}
