#include "ResourceText.h"
#include "LocaleRules.h"

namespace
{
constexpr LANGID kEnglish = KvBase::kLanguageEnglish;
constexpr LANGID kRussian = KvBase::kLanguageRussian;
constexpr LANGID kSpanish = KvBase::kLanguageSpanish;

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
