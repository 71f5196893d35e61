// What sandcheck.exe reads from its command line and what it prints, apart from
// the console and the library so both are checked without either.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Sandcheck
{

enum ExitCode : int
{
    kSandboxMayRun = 0,
    kSandboxMayNotRun = 1,
    kUsageOrLoadError = 2,
};

struct Options
{
    // 0 leaves the choice to the library: the product language from the registry.
    uint16_t language = 0;
};

// Accepts no argument or one /lang:<en|ru|es|1033|1049|3082> (also -lang:, any case).
// Empty when the command line is not understood, /? included.
std::optional<Options> ParseArguments(std::span<const wchar_t* const> arguments);

std::wstring UsageText();

// "SandCheckSystem: 0x<code>\r\n<description>\r\n"; a missing description says why.
std::wstring ComposeReport(uint32_t code, const std::wstring& description);

inline int ExitCodeFor(uint32_t code)
{
    return code == 0 ? kSandboxMayRun : kSandboxMayNotRun;
}

} // namespace Sandcheck
