// The command line: any text to the parser, what the parser keeps to the notifier's
// values, and the values to the start of the lifecycle.
#include "FuzzSurfaces.h"

#include "../lifecycle/FakeClock.h"
#include "CmdLineParser.h"
#include "Lifecycle.h"
#include "NotifierValues.h"

#include <algorithm>
#include <climits>
#include <cwchar>

namespace KvFuzz
{
namespace
{

// The switch names checked against every parsed line, and also drawn into the generated text. Both
// the bare name and its upper-cased form are looked up.
const wchar_t* const kNames[] = {
    L"install",       L"upgrade",           L"postinstall", L"postupgrade",    L"postuninstall", L"uninstall",
    L"removepatches", L"postremovepatches", L"applypatch",  L"postapplypatch", L"manage",        L"repair",
    L"timeout",       L"interactive",       L"quit",        L"locale",
};

// Fragments that sit where switches, values and numbers meet. They include 2147483648, one past
// INT32_MAX, and a 20-digit number beyond 64 bits, plus a few units outside ASCII.
const wchar_t* const kPieces[] = {
    L"/",
    L"-",
    L":",
    L"\"",
    L" ",
    L"  ",
    L"\t",
    L"+",
    L"0",
    L"15",
    L"-5",
    L"2147483648",
    L"99999999999999999999",
    L"\r\n",
    L"::",
    L"/:",
    L"-\"",
    L"\" ",
    L"=",
    L"\\",
    L"\u00A0",
    L"\u0130",
    L"\uFEFF",
};

// Upper-cases each ASCII lowercase letter with a 30% chance, so "quit" may become "qUiT". Other
// units are left as they are.
std::wstring CaseMixed(CRandom& random, const wchar_t* name)
{
    std::wstring text(name);
    for (wchar_t& c : text)
        if (random.Chance(30) && c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

std::wstring CommandLine(CRandom& random)
{
    std::wstring text;
    // Size(12, 60, 800) gives mostly 0..12 pieces, sometimes 58..62 and rarely up to 800.
    const uint32_t pieces = random.Size(12, 60, 800);
    for (uint32_t i = 0; i < pieces; ++i)
    {
        switch (random.Below(4))
        {
        case 0:
            text += CaseMixed(random, random.Pick(kNames));
            break;
        case 1:
            text += random.Pick(kPieces);
            break;
        case 2:
            text += random.Chance(50) ? L" /" : L" -";
            text += CaseMixed(random, random.Pick(kNames));
            if (random.Chance(50))
                text += random.Chance(50) ? L":" : L":\"";
            break;
        default:
            // NUL units are skipped so that text.size() is the length the parser sees through
            // c_str(). The value-length check below relies on that.
            for (uint32_t n = random.Below(4) + 1; n > 0; --n)
                if (wchar_t c = random.Unit(); c != L'\0')
                    text += c;
            break;
        }
    }
    return text;
}

// Folds only a..z, the same range CaseMixed changes.
std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

// A number's text as wcstoll reads it (ASCII only: its blanks are then ours), cut to 32 bits.
int32_t ReferenceTimeout(const std::wstring& text)
{
    const long long value = std::wcstoll(text.c_str(), nullptr, 10);
    // wcstoll saturates at the long long limits, and the clamp then cuts to 32 bits. For example,
    // "99999999999999999999" becomes LLONG_MAX and then INT32_MAX. Reading stops at the first
    // non-digit, so "12x1" gives 12.
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

std::wstring NumberText(CRandom& random)
{
    static const wchar_t* const kBlanks[] = {L"", L" ", L"\t", L"\r\n \v\f"};
    static const wchar_t* const kSigns[] = {L"", L"-", L"+"};
    std::wstring text = random.Pick(kBlanks);
    text += random.Pick(kSigns);
    // Mostly 0..6 digits, sometimes 8..12, rarely up to 40. With no digits, "-" alone reads as 0.
    for (uint32_t n = random.Size(6, 10, 40); n > 0; --n)
        text += static_cast<wchar_t>(L'0' + random.Below(10));
    if (random.Chance(30))
        text += random.Chance(50) ? L"x1" : L" 7";
    return text;
}

// The seven codes DeriveNotifierValues may pick. The post* names are switches only and never
// appear as codes here.
bool IsOperation(OperationCode code)
{
    return code == install || code == repair || code == uninstall || code == upgrade || code == manage ||
           code == removepatches || code == applypatch;
}

} // namespace

uint32_t CommandLineInput(CRandom& random, const FindingSink& finding)
{
    const std::wstring text = CommandLine(random);
    // One input in five keeps case; the rest fold it.
    const bool keepCase = random.Chance(20);
    CCmdLineParser parser(text.c_str(), keepCase);

    for (const wchar_t* name : kNames)
    {
        const wchar_t* value = parser.Get(name);
        if (parser.Has(name) != (value != nullptr))
            finding("Has and Get disagree on a switch");
        // A value is cut from the command line, so it can never be longer than the whole text.
        if (value && std::wcslen(value) > text.size())
            finding("a switch's value is longer than the command line");
        if (!keepCase && parser.Has(Upper(name).c_str()) != parser.Has(name))
            finding("a switch name's case counts though case is folded");
    }
    if (parser.Has(nullptr) || parser.Get(nullptr))
        finding("a null name is found");

    // The same text parsed again gives the same switches; a null text keeps them.
    CCmdLineParser again(nullptr, keepCase);
    const bool found = again.Parse(text.c_str());
    // A null text must return false and leave the earlier switches in place. The loop below
    // compares them against the first parse.
    if (again.Parse(nullptr))
        finding("a null command line counts as switches");
    for (const wchar_t* name : kNames)
    {
        const wchar_t* first = parser.Get(name);
        const wchar_t* second = again.Get(name);
        if ((first == nullptr) != (second == nullptr) || (first && std::wcscmp(first, second) != 0))
            finding("the same command line parsed twice differs");
    }
    // When Parse reports nothing found, none of the known names may be found afterwards.
    if (!found &&
        std::any_of(std::begin(kNames), std::end(kNames), [&](auto name) { return again.Has(name); }))
        finding("Parse says no switch but keeps one");

    const NotifierValues values = DeriveNotifierValues(parser);
    if (!IsOperation(values.operation))
        finding("an operation code outside the enumeration");
    if (values.timeoutMinutes < 0)
        finding("a negative timeout");
    // Only install and uninstall may still be running; every other operation arrives as completed.
    if (!values.completed && values.operation != install && values.operation != uninstall)
        finding("a running operation other than install or uninstall");
    if (values.interactive != parser.Has(L"interactive"))
        finding("interactive without its switch");
    // A line with no operation switch must yield a completed manage.
    if (!NamesAnOperation(parser) && (values.operation != manage || !values.completed))
        finding("no operation switch, yet not a completed manage");
    if (const wchar_t* timeout = parser.Get(L"timeout"))
        if (values.timeoutMinutes != std::max(ParseTimeoutMinutes(timeout), 0))
            finding("the timeout is not the switch's number");

    const std::wstring number = NumberText(random);
    // Checks the parser against the wcstoll reference on a separately drawn number text.
    if (ParseTimeoutMinutes(number.c_str()) != ReferenceTimeout(number))
        finding("ParseTimeoutMinutes(\"" + std::string(number.begin(), number.end()) +
                "\") is not the number");
    if (ParseTimeoutMinutes(nullptr) != 0)
        finding("a null timeout is not 0");

    // The values start the lifecycle: at most one notice, no restart, the animation
    // only while the operation runs.
    KvTest::CFakeClock clock;
    // The fake clock keeps the lifecycle's start free of real time.
    CNotifierLifecycle lifecycle(clock, values);
    int notices = 0;
    for (const LifecycleAction& action : lifecycle.Start())
    {
        if (action.kind == LifecycleAction::Kind::ShowNotice)
            ++notices;
        // Starting may show a notice, but must never restart, end or quit the program.
        if (action.kind == LifecycleAction::Kind::Restart || action.kind == LifecycleAction::Kind::End ||
            action.kind == LifecycleAction::Kind::Quit)
            finding("the start restarts or ends the program");
    }
    if (notices > 1)
        finding("the start shows more than one notice");
    if (lifecycle.TimeoutMinutes() < 0 || lifecycle.TimeoutMinutes() > kMaxTimeoutMinutes)
        finding("the lifecycle keeps a timeout out of range");
    // Each call feeds exactly one command line.
    return 1;
}

} // namespace KvFuzz
