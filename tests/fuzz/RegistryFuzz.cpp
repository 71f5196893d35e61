// Registry values as anyone with write access may leave them: every type, any size,
// texts without a terminator or with NULs inside, under the trace key and as the
// product locale. The readers must take each without crashing and keep their promises.
#include "FuzzSurfaces.h"

#include "ProductLocale.h"
#include "RegistryPaths.h"
#include "TraceConfig.h"
#include "TraceOutput.h"
#include "Veskerapi.h"

#include <cstring>
#include <optional>

namespace KvFuzz
{
namespace
{

// A value as it is written to the registry: the type is any DWORD, including ones no constant
// names, and the bytes go to RegSetValueExW exactly as they stand.
struct RawValue
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// std::size counts the literal's terminator, so picks use one less than it and never draw that
// terminator; NULs come only from the explicit chance in RandomValue.
const wchar_t kPathUnits[] = L"C:\\Logs\\%TEMP%.;:/ \u0439\u00E9";

// Draws a type and a size, then fills the bytes in one of three ways: random bytes, text of path
// units, or a number. Bytes the chosen fill does not reach stay zero.
RawValue RandomValue(CRandom& random, uint32_t textLimitBytes)
{
    static const DWORD kTypes[] = {
        REG_NONE, REG_SZ,       REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_DWORD_BIG_ENDIAN,
        REG_LINK, REG_MULTI_SZ, REG_QWORD,     0x7FFF};
    RawValue value;
    // The number below 16 also reaches defined types that the list leaves out.
    value.type = random.Chance(90) ? random.Pick(kTypes) : random.Below(16);
    const uint32_t size = random.Size(12, textLimitBytes, 3 * textLimitBytes);
    // resize zero-fills, which makes the unwritten tail of the number case and the odd last byte
    // of the text case zero.
    value.data.resize(size);
    switch (random.Below(3))
    {
    case 0: // bytes
        for (BYTE& b : value.data)
            b = static_cast<BYTE>(random.Next());
        break;
    case 1: { // text of path characters, NULs inside now and then, a terminator or none
        // Writes whole UTF-16 units only, so with an odd size such as 5 the units land at bytes 0
        // and 2, and byte 4 keeps its zero.
        for (size_t i = 0; i + 1 < size; i += 2)
        {
            const wchar_t unit =
                random.Chance(3) ? L'\0' : kPathUnits[random.Below(std::size(kPathUnits) - 1)];
            // memcpy because the byte vector gives no wchar_t alignment.
            std::memcpy(&value.data[i], &unit, sizeof unit);
        }
        // The size check keeps size - 2 from wrapping. With an odd size such as 7, bytes 5 and 6
        // are zeroed, so the terminator straddles a unit rather than ending on one.
        if (size >= 2 && random.Chance(60))
            value.data[size - 1] = value.data[size - 2] = 0;
        break;
    }
    default: // a number of any width
        // Only the first 8 bytes are random, so a long value reads as a number of up to 64 bits
        // followed by zeros.
        for (size_t i = 0; i < size && i < 8; ++i)
            value.data[i] = static_cast<BYTE>(random.Next());
        break;
    }
    return value;
}

// RegCreateKeyExW creates any missing keys on the path. view is OR'd into the access to pick a
// registry view. The key is closed whether or not the set succeeds, and the first failing status
// is returned.
LSTATUS Write(const std::wstring& path, const wchar_t* name, const RawValue& value, REGSAM view = 0)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status =
        RegSetValueExW(key, name, 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    RegCloseKey(key);
    return status;
}

// RegDeleteTreeW with a null subkey empties the key but leaves it in place, so RegDeleteKeyExW
// follows to remove the key itself. Every failure is ignored, so a missing key is not an error.
void DeleteTree(const std::wstring& path, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS)
    {
        RegDeleteTreeW(key, nullptr);
        RegCloseKey(key);
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
}

// --- trace settings ---------------------------------------------------------------

const wchar_t* const kTraceValues[] = {
    L"EnableMask", L"ParamsMask",      L"CommonFileFlag",  L"ContextMask",         L"CommonFileName",
    L"TracePath",  L"ForceEnableMask", L"ForceParamsMask", L"ForceCommonFileFlag", L"DisableContextFlag",
    L"",           L"enablemask",
};

// Besides real names, this includes the empty name (values then go to the trace key itself), names
// holding a separator, "..", and a subkey path.
const wchar_t* const kTraceNames[] = {L"KvTrayNotify", L"Veskerapi",        L"Fuzz", L"", L"A\\B",
                                      L"..",           L"KvTrayNotify\\Sub"};

// A value as the key holds it, read as a number when it has at most 4 bytes
// (little-endian, zero-extended).
std::optional<uint32_t> StoredNumber(const std::wstring& path, const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // A value larger than 8 bytes makes the query fail with ERROR_MORE_DATA, and the result is
    // then nullopt. The type is not asked for, so a 4-byte text counts as a number too.
    BYTE data[8] = {};
    DWORD size = sizeof data;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, data, &size);
    RegCloseKey(key);
    // A 5 to 8-byte value is not a number here. A zero-byte value gives 0.
    if (status != ERROR_SUCCESS || size > 4)
        return std::nullopt;
    uint32_t number = 0;
    std::memcpy(&number, data, size);
    return number;
}

} // namespace

// Writes one to four random values into the trace key or the subkey of the drawn name, then loads
// the configuration for that name and reports every promise it breaks.
uint32_t TraceSettingsInput(CRandom& random, const FindingSink& finding)
{
    const std::wstring traceKey = KvBase::kTraceKeyPath;
    if (random.Chance(5))
        DeleteTree(KvBase::kTraceServiceKeyPath);
    // 300 characters is beyond the registry's 255-character key-name limit, so creating that
    // subkey fails and the load meets a name that has no key.
    const std::wstring traceName = random.Chance(95) ? random.Pick(kTraceNames) : std::wstring(300, L'N');
    for (uint32_t n = random.Below(4) + 1; n > 0; --n)
    {
        // own sends the value to the per-name subkey, otherwise it goes to the shared trace key.
        const bool own = random.Chance(40);
        const std::wstring name =
            random.Chance(95) ? random.Pick(kTraceValues) : std::wstring(L"X") + random.Unit();
        const RawValue value =
            RandomValue(random, static_cast<uint32_t>(KvBase::kMaxLogPath * sizeof(wchar_t)));
        // An empty trace name has no subkey of its own, so its values always land in the trace
        // key.
        const std::wstring path = own && !traceName.empty() ? traceKey + L"\\" + traceName : traceKey;
        // Failed writes are ignored. The checks compare against whatever the registry ends up
        // holding.
        Write(path, name.c_str(), value);
    }

    KvBase::LoadedTraceConfig config;
    HKEY key = nullptr;
    // Presence is read after the writes, so it describes the same key state that the loader sees.
    const bool exists =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, traceKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key)
        RegCloseKey(key);
    const bool loaded = KvBase::LoadTraceConfig(traceName, config);
    // Loading must succeed exactly when the trace key exists.
    if (loaded != exists)
        finding(loaded ? "a configuration loaded from no key" : "the trace key exists but loads nothing");
    if (!loaded)
        return 1;
    if (config.path.empty())
        finding("an empty log path");
    if (config.path.find(L'\0') != std::wstring::npos)
        finding("a log path with a NUL inside");
    if (config.path.size() > 2 * KvBase::kMaxLogPath + 64)
        finding("a log path of " + std::to_string(config.path.size()) + " characters");
    // What an administrator forces wins over everything else.
    if (auto forced = StoredNumber(traceKey, L"ForceEnableMask"); forced && config.enableMask != *forced)
        finding("ForceEnableMask does not win");
    if (auto forced = StoredNumber(traceKey, L"ForceParamsMask"); forced && config.paramsMask != *forced)
        finding("ForceParamsMask does not win");
    // Any nonzero flag, whatever its type, must leave a mask of kAnyContext.
    if (auto disabled = StoredNumber(traceKey, L"DisableContextFlag");
        disabled && *disabled != 0 && config.contextMask != KvBase::kAnyContext)
        finding("DisableContextFlag leaves a context mask");
    return 1;
}

// --- product locale ---------------------------------------------------------------

namespace
{

// Entries vary the case and separator, include a three-letter region and an empty name, and index
// 7 holds a NUL followed by 'x' that wcslen would cut off.
const wchar_t* const kLocaleNames[] = {L"ru-RU", L"en-US",    L"es-ES", L"RU-ru", L"en-us", L"es-419",
                                       L"ru",    L"ru-RU\0x", L"de-DE", L"",      L"ru_RU", L"xx-XXX"};

// Half the time the value is random bytes with a small text limit. Otherwise it is a listed name,
// with its terminator 70% of the time, under a drawn type.
RawValue LocaleValue(CRandom& random)
{
    if (random.Chance(50))
        return RandomValue(random, 12);
    // A name, with or without its terminator, of a string type or another.
    static const DWORD kTypes[] = {REG_SZ, REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY, REG_DWORD};
    const size_t index = random.Below(std::size(kLocaleNames));
    const wchar_t* name = kLocaleNames[index];
    // For index 7 all seven units are taken; with the terminator added this gives 8 units, or 16
    // bytes.
    size_t units = index == 7 ? 7 : std::wcslen(name);
    if (random.Chance(70))
        ++units;
    RawValue value;
    value.type = random.Pick(kTypes);
    // The bytes are units times two. For example, "en-US" with its terminator gives 12 bytes,
    // which the pop below can cut to 11.
    value.data.assign(reinterpret_cast<const BYTE*>(name), reinterpret_cast<const BYTE*>(name + units));
    if (random.Chance(10) && !value.data.empty())
        value.data.pop_back(); // an odd size
    return value;
}

// Every cell starts as this value, so any cell that differs afterwards was written by the reader.
constexpr wchar_t kGuard = 0xBEEF;

} // namespace

// One time in twenty the product key tree is deleted, one time in twenty only the locale value is
// deleted, and otherwise a locale value is written, all in the 64-bit view.
uint32_t ProductLocaleInput(CRandom& random, const FindingSink& finding)
{
    const std::wstring productKey = KvBase::kProductKeyPath;
    switch (random.Below(20))
    {
    case 0:
        DeleteTree(productKey, KEY_WOW64_64KEY);
        break;
    case 1: {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, productKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) ==
            ERROR_SUCCESS)
        {
            RegDeleteValueW(key, KvBase::kProductLocaleValue);
            RegCloseKey(key);
        }
        break;
    }
    default:
        Write(productKey, KvBase::kProductLocaleValue, LocaleValue(random), KEY_WOW64_64KEY);
        break;
    }

    // The strict reader: five characters and a terminator, or an error and the buffer untouched.
    wchar_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    // An offered capacity of 0 to 8 lies on both sides of the 6 a name needs, while the buffer of
    // 16 leaves guard cells after every offer.
    const size_t offered = random.Below(9);
    size_t capacity = offered;
    const uint32_t result = KvBase::GetProductLocale(buffer, &capacity);
    if (result == ERROR_SUCCESS)
    {
        // Success needs an offer of at least 6, a reported capacity of 6, exactly five non-NUL
        // characters, and a terminator right after them.
        if (capacity != 6 || offered < 6 || buffer[5] != L'\0' || std::wmemchr(buffer, L'\0', 5))
            finding("GetProductLocale gave no five-character name");
        // Even with an offer of 7 or 8, cells from 6 onward must keep the guard.
        if (std::any_of(buffer + 6, std::end(buffer), [](wchar_t c) { return c != kGuard; }))
            finding("GetProductLocale wrote past the name");
    }
    else
    {
        if (std::any_of(std::begin(buffer), std::end(buffer), [](wchar_t c) { return c != kGuard; }))
            finding("GetProductLocale failed but wrote into the buffer");
        // A too-small answer is only right for an offer under 6, and it must ask for 6.
        if (result == ERROR_INSUFFICIENT_BUFFER && (capacity != 6 || offered >= 6))
            finding("GetProductLocale asks for a wrong capacity");
    }
    // Both calls are made whatever came before, and each null argument on its own must be refused.
    if (KvBase::GetProductLocale(nullptr, &capacity) != ERROR_INVALID_PARAMETER ||
        KvBase::GetProductLocale(buffer, nullptr) != ERROR_INVALID_PARAMETER)
        finding("GetProductLocale takes a null argument");
    if (KvBase::ReadProductLanguageId() == 0)
        finding("no product language");

    // The notifier's reader: any string; its language is one of the three tables.
    const std::wstring name = KvBase::ReadProductLocaleName();
    // Whatever text the reader returns, the table must be one of the three languages.
    const LANGID table = KvBase::TableLanguageForLocale(name);
    if (table != KvBase::kLanguageRussian && table != KvBase::kLanguageEnglish &&
        table != KvBase::kLanguageSpanish)
        finding("a text table of no language");

    // The sandbox check's reader: a description in one of its languages, or none.
    const DWORD code = random.Chance(50) ? KVES_E_OS_NOT_SUPPORTED : static_cast<DWORD>(random.Next());
    wchar_t text[512];
    // Language 0 asks for the product language.
    if (SandErrorDescription(code, text, 512, 0) != ERROR_SUCCESS)
        finding("SandErrorDescription in the product language failed");
    else if (text[0] != L'\0')
    {
        bool known = false;
        for (WORD language : {KvBase::kLanguageRussian, KvBase::kLanguageEnglish, KvBase::kLanguageSpanish})
        {
            wchar_t other[512];
            // The && stops the comparison after a failed call, so other is only compared once it
            // is filled.
            known |= SandErrorDescription(code, other, 512, language) == ERROR_SUCCESS &&
                     std::wcscmp(other, text) == 0;
        }
        if (!known)
            finding("a description in the product language that no language has");
    }
    return 1;
}

} // namespace KvFuzz
