// SandErrorDescription as any caller may call it: any code and language, no buffer,
// a buffer shorter or longer than the text, a length that says less than the buffer has.
#include "FuzzSurfaces.h"

#include "Veskerapi.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace KvFuzz
{
namespace
{

// Codes with a text of their own, and their neighbours, are drawn more often than others.
const DWORD kCodes[] = {0x00000000u, 0x00000001u, 0x0000007Au, 0x00000539u, 0x80004001u,
                        0x80004003u, 0x80070002u, 0x80070103u, 0xA0000001u, 0xA0000002u,
                        0xA0000003u, 0xA0000004u, 0xA0000005u, 0xA0000006u, 0xA0000007u,
                        0xA0000008u, 0xA0000009u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u};
const WORD kLanguages[] = {1049, 1033, 3082, 0, 0x0419, 0x0409, 0x0C0A, 0x0819, 0x080A, 0xFFFF};
constexpr wchar_t kGuard = 0xBEEF;
constexpr size_t kGuardUnits = 16;

DWORD Code(CRandom& random)
{
    switch (random.Below(4))
    {
    case 0:
        return static_cast<DWORD>(random.Next());
    case 1:
        return random.Pick(kCodes) + random.Below(3) - 1;
    default:
        return random.Pick(kCodes);
    }
}

} // namespace

uint32_t ErrorDescriptionInput(CRandom& random, const FindingSink& finding)
{
    const DWORD code = Code(random);
    const WORD language = random.Chance(80) ? random.Pick(kLanguages) : static_cast<WORD>(random.Next());

    // The text as a roomy buffer receives it.
    wchar_t roomy[1024];
    std::fill(std::begin(roomy), std::end(roomy), kGuard);
    if (SandErrorDescription(code, roomy, 1024, language) != ERROR_SUCCESS)
    {
        finding("no description in a buffer of 1024 units");
        return 1;
    }
    const size_t needed = std::wcslen(roomy) + 1;

    const bool noBuffer = random.Chance(15);
    // What the buffer really has, and what the caller says it has (never more).
    const size_t capacity =
        noBuffer ? 0 : random.Size(static_cast<uint32_t>(needed) + 4, static_cast<uint32_t>(needed), 2048);
    const DWORD length =
        noBuffer ? static_cast<DWORD>(random.Chance(50) ? random.Next() : random.Below(4))
                 : static_cast<DWORD>(random.Chance(80) ? capacity
                                                        : random.Below(static_cast<uint32_t>(capacity) + 1));
    std::wstring buffer(capacity + kGuardUnits, kGuard);
    wchar_t* const given = noBuffer ? nullptr : buffer.data();

    const DWORD result = SandErrorDescription(code, given, length, language);
    const auto untouchedFrom = [&](size_t from) {
        return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                           [](wchar_t c) { return c == kGuard; });
    };
    switch (result)
    {
    case ERROR_SUCCESS:
        if (!given)
            finding("success without a buffer");
        else if (length < needed || std::wcscmp(given, roomy) != 0)
            finding("a text that does not fit, or another text than in a roomy buffer");
        else if (!untouchedFrom(needed))
            finding("written past the text's terminator");
        break;
    case ERROR_INSUFFICIENT_BUFFER:
        if (length >= needed && given)
            finding("too small for a buffer that has room");
        if (!untouchedFrom(0))
            finding("a buffer too small was written into");
        break;
    case ERROR_INVALID_PARAMETER:
        if (given)
            finding("a buffer refused as invalid");
        break;
    default:
        finding("the result " + std::to_string(result));
        break;
    }
    return 1;
}

} // namespace KvFuzz
