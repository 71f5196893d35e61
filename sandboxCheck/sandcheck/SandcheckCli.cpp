/*
 * Turns sandcheck's command line into Options and builds its usage text and its report, with no
 * console or library calls. ParseArguments accepts an empty list or a single /lang: or -lang:
 * switch, matched without case against kLanguages. Anything else gives an empty result, which the
 * caller answers with the usage text. ComposeReport prints the code as eight upper-case hex digits
 * and puts a hint in place of an empty description.
 */
#include "SandcheckCli.h"

#include <cwchar>
#include <cwctype>
#include <string_view>

namespace Sandcheck
{
namespace
{

struct LanguageName
{
    const wchar_t* name;
    uint16_t id;
};

// The short names and the numeric ids lead to the same three ids; an unlisted id such as 1031 is
// refused.
constexpr LanguageName kLanguages[] = {
    {L"en", 1033}, {L"ru", 1049}, {L"es", 3082}, {L"1033", 1033}, {L"1049", 1049}, {L"3082", 3082},
};

// The lengths must match before the unit-by-unit towlower comparison, so "EN" equals "en" but "en
// " does not.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// Example: "-LANG:Ru" drops "-", matches "LANG:" against "lang:", and leaves "Ru", which equals
// "ru" and yields 1049; "/lang:" alone leaves an empty name that matches no row.
std::optional<uint16_t> LanguageSwitch(std::wstring_view argument)
{
    if (argument.empty() || (argument.front() != L'/' && argument.front() != L'-'))
        return std::nullopt;
    argument.remove_prefix(1);
    constexpr std::wstring_view kSwitch = L"lang:";
    if (argument.size() < kSwitch.size() || !EqualsNoCase(argument.substr(0, kSwitch.size()), kSwitch))
        return std::nullopt;
    argument.remove_prefix(kSwitch.size());
    for (const LanguageName& language : kLanguages)
        if (EqualsNoCase(argument, language.name))
            return language.id;
    return std::nullopt;
}

} // namespace

std::optional<Options> ParseArguments(std::span<const wchar_t* const> arguments)
{
    Options options;
    if (arguments.empty())
        return options;
    // Two arguments are refused even when both are valid switches.
    if (arguments.size() > 1)
        return std::nullopt;
    std::optional<uint16_t> language = LanguageSwitch(arguments.front());
    if (!language)
        return std::nullopt;
    options.language = *language;
    return options;
}

std::wstring UsageText()
{
    return L"Checks whether the Korvessa sandbox can run on this computer.\r\n"
           L"\r\n"
           L"sandcheck [/lang:en|ru|es]\r\n"
           L"\r\n"
           L"  /lang  language of the description; without it, the product language.\r\n"
           L"\r\n"
           L"Exit code: 0 the sandbox may run, 1 it may not, 2 usage or load error.\r\n";
}

std::wstring ComposeReport(uint32_t code, const std::wstring& description)
{
    wchar_t hex[16];
    // "0x", eight digits and the NUL take 11 of the 16 units, so any 32-bit code fits.
    std::swprintf(hex, sizeof(hex) / sizeof(hex[0]), L"0x%08X", static_cast<unsigned>(code));
    std::wstring report = L"SandCheckSystem: ";
    report += hex;
    report += L"\r\n";
    report += description.empty() ? L"(no description: the product language is not set; use /lang:en|ru|es)"
                                  : description;
    report += L"\r\n";
    return report;
}

} // namespace Sandcheck
