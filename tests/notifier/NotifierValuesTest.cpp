/*
 * Checks how a parsed command line becomes the notifier's values: the operation and phase the
 * switches select, the timeout in minutes and the interactive flag, plus the signed decimal reader
 * behind the timeout. Table-driven cases run as parameterised tests, and each command line passes
 * through CCmdLineParser and then DeriveNotifierValues, so both must agree for a case to pass. The
 * last test pins the window message numbers.
 */
#include "CmdLineParser.h"
#include "NotifierValues.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
NotifierValues Derive(const wchar_t* commandLine)
{
    return DeriveNotifierValues(CCmdLineParser(commandLine));
}

struct OperationCase
{
    const wchar_t* commandLine;
    OperationCode operation;
    bool completed;
};

// The rows show these rules. Switch names match case-insensitively and only as whole names, so
// /installer and /post select nothing. /install and /uninstall alone are the only rows not
// completed. /install outranks /uninstall, and /postuninstall outranks /uninstall and the
// patch-removal pair. Any of /repair, /manage or /applypatch then overrides that result.
const OperationCase kOperationCases[] = {
    {L"/install", install, false},
    {L"/upgrade", upgrade, true},
    {L"/postinstall", install, true},
    {L"/postupgrade", upgrade, true},
    {L"/postuninstall", uninstall, true},
    {L"/uninstall", uninstall, false},
    {L"/removepatches", removepatches, true},
    {L"/postremovepatches", removepatches, true},
    {L"/applypatch", applypatch, true},
    {L"/postapplypatch", applypatch, true},
    {L"/manage", manage, true},
    {L"/repair", repair, true},
    {L"/INSTALL", install, false},
    // Within a chain the chain's order decides, not the order on the command line.
    {L"/postuninstall /uninstall", uninstall, true},
    {L"/uninstall /install", install, false},
    {L"/postremovepatches /removepatches /postuninstall", uninstall, true},
    {L"/repair /manage", manage, true},
    {L"/postapplypatch /applypatch /repair", applypatch, true},
    // The second chain replaces whatever the first found.
    {L"/install /repair", repair, true},
    {L"/repair /uninstall", repair, true},
    {L"/uninstall /postapplypatch", applypatch, true},
    // Values of switches that take none do not matter.
    {L"/install:no", install, false},
    // No operation switch: an already finished configuration change.
    {L"", manage, true},
    {L"/timeout:15 /interactive", manage, true},
    {L"/quit", manage, true},
    {L"/installer /post", manage, true},
};

class OperationTable : public testing::TestWithParam<OperationCase>
{
};

TEST_P(OperationTable, FirstChainThenSecondChain)
{
    const NotifierValues values = Derive(GetParam().commandLine);
    EXPECT_EQ(values.operation, GetParam().operation);
    EXPECT_EQ(values.completed, GetParam().completed);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, OperationTable, testing::ValuesIn(kOperationCases));

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct NumberCase
{
    const wchar_t* text;
    int32_t value;
};

// Leading blanks and one optional sign are skipped, then digits are read up to the first
// non-digit, so "0x10" gives 0 and "1 2" gives 1. No digit, a second sign or a null pointer gives
// 0. Values past the int32_t range clamp to kMax or kMin rather than wrapping.
const NumberCase kNumberCases[] = {
    {L"15", 15},
    {L"15min", 15},
    {L"abc", 0},
    {L"", 0},
    {nullptr, 0},
    {L"  \t\r\n 42", 42},
    {L"+20", 20},
    {L"-7", -7},
    {L"--1", 0},
    {L"- 1", 0},
    {L"+-1", 0},
    {L"0x10", 0},
    {L"007", 7},
    {L"1 2", 1},
    {L"2147483647", kMax},
    {L"-2147483648", kMin},
    {L"2147483648", kMax},
    {L"-2147483649", kMin},
    {L"99999999999999999999", kMax},
};

class NumberTable : public testing::TestWithParam<NumberCase>
{
};

TEST_P(NumberTable, SignedDecimal)
{
    EXPECT_EQ(ParseTimeoutMinutes(GetParam().text), GetParam().value)
        << (GetParam().text ? GetParam().text : L"(null)");
}

INSTANTIATE_TEST_SUITE_P(Texts, NumberTable, testing::ValuesIn(kNumberCases));
} // namespace

TEST(NotifierValues, TimeoutComesFromItsSwitch)
{
    EXPECT_EQ(Derive(L"/postinstall /timeout:15").timeoutMinutes, 15);
    EXPECT_EQ(Derive(L"/timeout:15min").timeoutMinutes, 15);
    // Inside quotes, the blanks and sign reach the number reader and are skipped; an unquoted
    // blank after the colon, as a few checks below, yields 0 instead.
    EXPECT_EQ(Derive(L"/timeout:\"  +30\"").timeoutMinutes, 30);
    EXPECT_EQ(Derive(L"/timeout:abc").timeoutMinutes, 0);
    EXPECT_EQ(Derive(L"/timeout").timeoutMinutes, 0);
    EXPECT_EQ(Derive(L"/timeout: 30").timeoutMinutes, 0);
    EXPECT_EQ(Derive(L"/postinstall").timeoutMinutes, 0);
    // The switch name is case-insensitive, and the first occurrence of a repeated switch wins: 10,
    // not 20.
    EXPECT_EQ(Derive(L"/TIMEOUT:10 /timeout:20").timeoutMinutes, 10);
}

TEST(NotifierValues, NegativeTimeoutMeansNoAutomaticRestart)
{
    // ParseTimeoutMinutes keeps negatives (-7 in its table), so the clamp to 0 happens in the
    // derivation.
    EXPECT_EQ(Derive(L"/repair /timeout:-5").timeoutMinutes, 0);
    EXPECT_EQ(Derive(L"/repair /timeout:-2147483648").timeoutMinutes, 0);
}

TEST(NotifierValues, InteractiveOnlyWithItsSwitch)
{
    EXPECT_TRUE(Derive(L"/install /interactive").interactive);
    // Presence alone sets the flag: the value "no" is ignored, and a longer name such as
    // /interactively does not match.
    EXPECT_TRUE(Derive(L"/Interactive:no").interactive);
    EXPECT_FALSE(Derive(L"/install").interactive);
    EXPECT_FALSE(Derive(L"/interactively").interactive);
}

// The installer and older notifiers post these numbers: they never change.
TEST(NotifierValues, MessagesKeepTheNumbersPeersPost)
{
    EXPECT_EQ(WM_INSTALL_COMPLETE, 34789u);
    EXPECT_EQ(WM_TRAY_CALLBACK, 33778u);
    EXPECT_EQ(WM_REMIND_LATER, 1161u);
}
