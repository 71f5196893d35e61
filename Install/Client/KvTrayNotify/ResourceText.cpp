#include "ResourceText.h"

namespace
{
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr LANGID kRussian = MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA);
constexpr LANGID kSpanish = MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN);

HMODULE ProgramModule()
{
    return GetModuleHandleW(nullptr);
}

std::wstring LoadThroughPlatform(UINT id)
{
    const wchar_t* text = nullptr;
    // A zero buffer size returns a pointer into the resource itself, so no length limit applies.
    const int length = LoadStringW(ProgramModule(), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// A string resource block holds 16 counted strings; block n holds ids (n - 1) * 16 to n * 16 - 1.
std::wstring LoadFromTable(UINT id, LANGID language)
{
    const HMODULE module = ProgramModule();
    const HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    const HGLOBAL loaded = block ? LoadResource(module, block) : nullptr;
    const auto* entry = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (!entry)
    {
        return {};
    }
    const DWORD blockSize = SizeofResource(module, block) / sizeof(WCHAR);
    const WCHAR* const end = entry + blockSize;
    for (UINT index = 0; index < id % 16 && entry < end; ++index)
    {
        entry += 1 + *entry;
    }
    if (entry >= end || entry + 1 + *entry > end)
    {
        return {};
    }
    return std::wstring(entry + 1, *entry);
}
} // namespace

LANGID TextTableLanguage(LANGID threadLanguage)
{
    // Regional variants share their language's table: ru-BY reads the Russian one, es-MX the Spanish one.
    switch (PRIMARYLANGID(threadLanguage))
    {
    case LANG_RUSSIAN:
        return kRussian;
    case LANG_SPANISH:
        return kSpanish;
    default:
        return kEnglish;
    }
}

LANGID TableLanguageForLocale(std::wstring_view localeName)
{
    // Only the language subtag counts, so names the platform has no identifier for (ru-BY is a custom
    // locale on some systems) still find their table.
    const std::wstring_view language = localeName.substr(0, localeName.find_first_of(L"-_"));
    auto is = [language](const wchar_t* code) {
        return language.size() == 2 && CompareStringOrdinal(language.data(), 2, code, 2, TRUE) == CSTR_EQUAL;
    };
    if (is(L"ru"))
        return kRussian;
    if (is(L"es"))
        return kSpanish;
    return kEnglish;
}

std::wstring LoadResourceText(UINT id)
{
    // The entry point sets the thread locale and UI language together; Wine's loader follows only the
    // former, so it is the one that tells which table the platform will pick.
    const LANGID threadLanguage = LANGIDFROMLCID(GetThreadLocale());
    const LANGID table = TextTableLanguage(threadLanguage);
    return table == threadLanguage ? LoadThroughPlatform(id) : LoadFromTable(id, table);
}

std::wstring FormatFrame(std::wstring_view frame, std::initializer_list<std::wstring_view> arguments)
{
    std::wstring result;
    result.reserve(frame.size() + 64);
    auto next = arguments.begin();
    for (size_t i = 0; i < frame.size(); ++i)
    {
        if (frame[i] != L'%' || i + 1 == frame.size())
        {
            result += frame[i];
            continue;
        }
        const wchar_t kind = frame[i + 1];
        if (kind == L's')
        {
            if (next != arguments.end())
            {
                result += *next++;
            }
            ++i;
        }
        else if (kind == L'%')
        {
            result += L'%';
            ++i;
        }
        else
        {
            result += frame[i];
        }
    }
    return result;
}
