/*
 * Turns the command line into the notifier's values: the operation and whether it has completed
 * come from two ordered switch tables, the timeout from a lenient number parser, and interactivity
 * from one switch. The first table is searched, then the second, and a hit in the second replaces
 * the first's result. The timeout saturates at the 32-bit range, and a negative timeout becomes 0.
 */
#include "NotifierValues.h"

#include "CmdLineParser.h"

#include <limits>

namespace
{
struct OperationSwitch
{
    const wchar_t* name;
    OperationCode operation;
    bool completed;
};

// The order counts, not the order on the command line: the first present switch of a chain wins.
constexpr OperationSwitch kLifecycleSwitches[] = {
    {L"install", install, false},
    {L"upgrade", upgrade, true},
    {L"postinstall", install, true},
    {L"postupgrade", upgrade, true},
    {L"postuninstall", uninstall, true},
    {L"uninstall", uninstall, false},
    {L"removepatches", removepatches, true},
    {L"postremovepatches", removepatches, true},
};

// Looked at after the first chain, whatever it found; a hit replaces its result.
constexpr OperationSwitch kMaintenanceSwitches[] = {
    {L"applypatch", applypatch, true},
    {L"postapplypatch", applypatch, true},
    {L"manage", manage, true},
    {L"repair", repair, true},
};

// Returns a pointer into the static table, so it stays valid; null when no switch of the chain is
// present.
template <size_t N>
const OperationSwitch* FirstPresent(const CCmdLineParser& parser, const OperationSwitch (&chain)[N])
{
    for (const OperationSwitch& candidate : chain)
    {
        if (parser.Has(candidate.name))
        {
            return &candidate;
        }
    }
    return nullptr;
}

bool IsBlank(wchar_t c)
{
    // Space, or tab through carriage return.
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}
} // namespace

int32_t ParseTimeoutMinutes(const wchar_t* text)
{
    if (!text)
    {
        return 0;
    }
    while (IsBlank(*text))
    {
        ++text;
    }
    const bool negative = *text == L'-';
    if (*text == L'-' || *text == L'+')
    {
        ++text;
    }
    // Accumulate the magnitude in 64 bits and stop once it is past every 32-bit value.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    // Stops at the first non-digit, so trailing text is ignored and no digits give 0. Once past
    // the limit the magnitude stops growing: "-2147483649" reaches 2147483649, becomes
    // -2147483649, and is clamped to INT32_MIN.
    for (; *text >= L'0' && *text <= L'9'; ++text)
    {
        if (magnitude <= limit)
        {
            magnitude = magnitude * 10 + (*text - L'0');
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max())
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min())
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

bool NamesAnOperation(const CCmdLineParser& parser)
{
    return FirstPresent(parser, kLifecycleSwitches) || FirstPresent(parser, kMaintenanceSwitches);
}

NotifierValues DeriveNotifierValues(const CCmdLineParser& parser)
{
    // Without any operation switch the result is manage, completed.
    NotifierValues values{manage, true, 0, parser.Has(L"interactive")};
    if (parser.Has(L"timeout"))
    {
        values.timeoutMinutes = ParseTimeoutMinutes(parser.Get(L"timeout"));
        if (values.timeoutMinutes < 0)
        {
            values.timeoutMinutes = 0;
        }
    }
    // For "/install /repair", install is found first and then replaced by repair, with completed
    // set to true.
    for (const OperationSwitch* found :
         {FirstPresent(parser, kLifecycleSwitches), FirstPresent(parser, kMaintenanceSwitches)})
    {
        if (found)
        {
            values.operation = found->operation;
            values.completed = found->completed;
        }
    }
    return values;
}
