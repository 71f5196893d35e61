/*
 * Checks CDateTime, a value holding OLE automation day numbers (whole days plus a fraction for the
 * time) with a separate invalid state. It is checked against the platform's own conversions.
 * PlatformText turns a day number into text through VariantTimeToSystemTime and is the reference
 * for calendar and time-zone results. The tests cover formatting and rounding, the current time,
 * adding minutes, whole minutes between two dates, the user's time format and turning a UTC
 * instant into local time.
 */
#include "DateTime.h"

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// One second as a fraction of a day, 1/86400.
constexpr double kSecond = 1.0 / 86400.0;

// For example, DaysOf(14, 35, 0) is 52500 seconds, about 0.6076 of a day.
double DaysOf(int hours, int minutes, int seconds)
{
    return (hours * 3600 + minutes * 60 + seconds) * kSecond;
}

// The platform's own conversion is the reference for the calendar arithmetic.
std::wstring PlatformText(double oleDate)
{
    SYSTEMTIME parts{};
    // A failed conversion yields a marker text, so the comparison fails with a readable value.
    if (!VariantTimeToSystemTime(oleDate, &parts))
    {
        return L"(no conversion)";
    }
    wchar_t text[64];
    swprintf(text, 64, L"%04u-%02u-%02u %02u:%02u:%02u", parts.wYear, parts.wMonth, parts.wDay, parts.wHour,
             parts.wMinute, parts.wSecond);
    return text;
}
} // namespace

TEST(DateTime, DefaultIsValidZeroAndInvalidIsNot)
{
    CDateTime zero;
    EXPECT_TRUE(zero.IsValid());
    EXPECT_EQ(zero.Days(), 0.0);
    EXPECT_FALSE(CDateTime::Invalid().IsValid());
    zero.SetInvalid();
    EXPECT_FALSE(zero.IsValid());
}

TEST(DateTime, FormatAgreesWithThePlatformCalendar)
{
    // Includes negative day numbers, a value 0.3 seconds past noon that has to round down, and
    // 2958465, the top of the range VariantTimeToSystemTime accepts.
    const double dates[] = {0.0,
                            2.5,
                            60.0,
                            61.0 + DaysOf(23, 59, 59),
                            36526.0 + DaysOf(0, 0, 1),
                            45000.0 + DaysOf(14, 35, 0),
                            47541.0 + DaysOf(12, 0, 0) + 0.3 * kSecond,
                            2958465.0 + DaysOf(23, 59, 59),
                            -1.25,
                            -36522.0 - DaysOf(18, 0, 0)};
    for (const double date : dates)
    {
        EXPECT_EQ(CDateTime(date).Format(L"%Y-%m-%d %H:%M:%S"), PlatformText(date)) << date;
    }
}

TEST(DateTime, FormatRoundsToTheNearestSecond)
{
    const double base = 45000.0 + DaysOf(14, 35, 0);
    EXPECT_EQ(CDateTime(base + 0.4 * kSecond).Format(L"%H:%M:%S"), L"14:35:00");
    EXPECT_EQ(CDateTime(base + 0.6 * kSecond).Format(L"%H:%M:%S"), L"14:35:01");
    // 0.4 seconds before day 45000 rounds up to that day's midnight and carries into the day, so
    // rounding happens before the date is split into parts.
    EXPECT_EQ(CDateTime(45000.0 - 0.4 * kSecond).Format(L"%d %H:%M:%S"), L"15 00:00:00");
    EXPECT_EQ(CDateTime::Invalid().Format(L"%H:%M:%S"), L"");
}

TEST(DateTime, NowIsTheLocalTimeInWholeSeconds)
{
    SYSTEMTIME before{};
    GetLocalTime(&before);
    const CDateTime now = CDateTime::Now();
    double platform = 0;
    before.wMilliseconds = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&before, &platform));

    ASSERT_TRUE(now.IsValid());
    const double seconds = now.Days() * 86400.0;
    EXPECT_NEAR(seconds, std::round(seconds), 1e-4);
    // The reference is a whole second, not later than the moment Now read. The bounds allow half a
    // second of rounding below and two seconds of elapsed time above.
    EXPECT_GE(now.Days(), platform - 0.5 * kSecond);
    EXPECT_LE(now.Days(), platform + 2 * kSecond);
}

TEST(DateTime, PlusMinutesAddsASpanOfMinutes)
{
    const CDateTime start(45000.0 + DaysOf(23, 50, 0));
    // 23:50 plus 15 minutes crosses midnight into the next day.
    EXPECT_EQ(start.PlusMinutes(15).Format(L"%Y-%m-%d %H:%M:%S"), L"2023-03-16 00:05:00");
    EXPECT_EQ(start.PlusMinutes(-24 * 60).Format(L"%Y-%m-%d %H:%M:%S"), L"2023-03-14 23:50:00");
    EXPECT_NEAR(start.PlusMinutes(240).Days() - start.Days(), 240.0 / 1440.0, 1e-9);
    EXPECT_FALSE(CDateTime::Invalid().PlusMinutes(15).IsValid());
}

TEST(DateTime, PlusMinutesCountsContinuouslyBefore1900)
{
    // -1.25 is 29 December 1899, 06:00: the time of day stays a positive fraction below zero.
    const CDateTime early(-1.25);
    // Day -1 at 06:00 plus 6 hours is 12:00 of that day, or -1.5. Adding 0.25 to the raw value
    // would give -1.0, which is midnight, so PlusMinutes has to work on a continuous count.
    EXPECT_EQ(early.PlusMinutes(6 * 60).Format(L"%Y-%m-%d %H:%M:%S"), PlatformText(-1.5));
    EXPECT_EQ(early.PlusMinutes(24 * 60).Format(L"%Y-%m-%d %H:%M:%S"), PlatformText(0.25));
    EXPECT_DOUBLE_EQ(early.PlusMinutes(24 * 60).Days(), 0.25);
    EXPECT_DOUBLE_EQ(CDateTime(0.25).PlusMinutes(-24 * 60).Days(), -1.25);
    // Day 0 at 12:00 minus 36 hours is the midnight that starts day -1, which is -1.0.
    EXPECT_DOUBLE_EQ(CDateTime(0.5).PlusMinutes(-36 * 60).Days(), -1.0);
}

namespace
{
struct MinutesCase
{
    double secondsAhead;
    int32_t minutes;
};

// Half a second is added away from zero before the truncation.
const MinutesCase kMinutesCases[] = {
    {1800.0, 30}, {1799.6, 30}, {1799.4, 29},   {1859.0, 30},          {0.0, 0},       {29.0, 0},
    {60.0, 1},    {59.6, 1},    {-1800.0, -30}, {-1799.6, -30},        {-1799.4, -29}, {-0.4, 0},
    {600.0, 10},  {300.0, 5},   {14400.0, 240}, {-86400.0 * 3, -4320},
};

class MinutesTable : public testing::TestWithParam<MinutesCase>
{
};

// For example, 1799.4 seconds plus half a second is 1799.9, which truncates to 29 minutes, while
// 1799.6 becomes 1800.1 and gives 30.
TEST_P(MinutesTable, WholeMinutesToTheDeadline)
{
    const CDateTime now(45000.0 + DaysOf(14, 35, 0));
    const CDateTime deadline(now.Days() + GetParam().secondsAhead * kSecond);
    EXPECT_EQ(WholeMinutesBetween(now, deadline), GetParam().minutes) << GetParam().secondsAhead;
}

INSTANTIATE_TEST_SUITE_P(Spans, MinutesTable, testing::ValuesIn(kMinutesCases));
} // namespace

TEST(DateTime, WholeMinutesOfAFreshDeadline)
{
    const CDateTime now = CDateTime::Now();
    EXPECT_EQ(WholeMinutesBetween(now, now.PlusMinutes(15)), 15);
    EXPECT_EQ(WholeMinutesBetween(now.PlusMinutes(15), now), -15);
    // Across zero the count follows continuous time: day -1 at 06:00 to day 0 at 06:00 is 1440
    // minutes.
    EXPECT_EQ(WholeMinutesBetween(CDateTime(-1.25), CDateTime(0.25)), 1440);
}

TEST(DateTime, WholeMinutesWithAnInvalidDateAreZeroAndHugeSpansSaturate)
{
    const CDateTime now = CDateTime::Now();
    EXPECT_EQ(WholeMinutesBetween(now, CDateTime::Invalid()), 0);
    EXPECT_EQ(WholeMinutesBetween(CDateTime::Invalid(), now), 0);
    // About 2.96 billion days is over 4e12 minutes, far past the int32 range, so the result clamps
    // to the limit in the span's direction.
    EXPECT_EQ(WholeMinutesBetween(CDateTime(0.0), CDateTime(2958465.0 * 1000)), INT32_MAX);
    EXPECT_EQ(WholeMinutesBetween(CDateTime(2958465.0 * 1000), CDateTime(0.0)), INT32_MIN);
}

TEST(DateTime, TimeOfDayTextIsTheUsersTimeFormatWithoutDate)
{
    const double date = 45000.0 + DaysOf(14, 7, 9);
    SYSTEMTIME parts{};
    ASSERT_TRUE(VariantTimeToSystemTime(date, &parts));
    wchar_t expected[64];
    // The reference uses the user's default locale with no flags, the same source TimeOfDayText
    // has to follow.
    ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &parts, nullptr, expected, 64), 0);

    const std::wstring text = CDateTime(date).TimeOfDayText();
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.find(L"2023"), std::wstring::npos);
    EXPECT_EQ(CDateTime::Invalid().TimeOfDayText(), L"");
}

// A UTC instant is shown by its zone's rules for its own date: the local clock skips the
// hour of the spring change and repeats the hour of the autumn one.
TEST(DateTime, LocalTimeOfAnInstantFollowsTheZonesDaylightRules)
{
    TIME_ZONE_INFORMATION central{};
    // Bias -60 puts local standard time one hour ahead of UTC; DaylightBias -60 adds a second hour
    // while daylight time is in force.
    central.Bias = -60;
    central.StandardDate = SYSTEMTIME{0, 10, 0, 5, 3, 0, 0, 0}; // last Sunday of October, 03:00
    central.DaylightDate = SYSTEMTIME{0, 3, 0, 5, 2, 0, 0, 0};  // last Sunday of March, 02:00
    central.DaylightBias = -60;
    // 30 March and 26 October 2025, the days of the changes (01:00 UTC both).
    const double march30 = 45746.0;
    const double october26 = 45956.0;
    struct Case
    {
        double utc;
        double local;
    };
    // At the spring change, 00:59:59 UTC is 01:59:59 local and one second later is 03:00:00, so
    // 02:xx never appears. At the autumn change, 00:59:59 UTC is 02:59:59 and 01:00:00 UTC is
    // 02:00:00 again.
    const Case cases[] = {
        {march30 + DaysOf(0, 59, 59), march30 + DaysOf(1, 59, 59)},
        {march30 + DaysOf(1, 0, 0), march30 + DaysOf(3, 0, 0)},
        {october26 + DaysOf(0, 59, 59), october26 + DaysOf(2, 59, 59)},
        {october26 + DaysOf(1, 0, 0), october26 + DaysOf(2, 0, 0)},
        {45000.0 + DaysOf(14, 7, 9), 45000.0 + DaysOf(15, 7, 9)}, // 15 March 2023, standard time
    };
    for (const Case& c : cases)
    {
        const CDateTime local = LocalTimeOf(CDateTime(c.utc), &central);
        ASSERT_TRUE(local.IsValid()) << PlatformText(c.utc);
        // Compared as text to whole seconds, so floating-point noise cannot fail an equal time.
        EXPECT_EQ(PlatformText(local.Days()), PlatformText(c.local)) << PlatformText(c.utc);
    }
    EXPECT_FALSE(LocalTimeOf(CDateTime::Invalid(), &central).IsValid());
}

TEST(DateTime, LocalTimeOfNowInTheComputersZoneIsTheLocalTime)
{
    const CDateTime before = CDateTime::Now();
    // Without a zone argument the computer's zone is used. The result has to lie between two local
    // readings taken around the call, with one second allowed for rounding.
    const CDateTime local = LocalTimeOf(CDateTime::UtcNow());
    const CDateTime after = CDateTime::Now();
    ASSERT_TRUE(local.IsValid());
    EXPECT_GE(std::round((local.Days() - before.Days()) * 86400.0), 0.0);
    EXPECT_LE(std::round((local.Days() - after.Days()) * 86400.0), 1.0) << "rounded to the nearest second";
}
