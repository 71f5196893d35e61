// The product locale (the product key's "ProductLocale", such as ru-RU) and the ways
// our components turn a locale name into a language. They differ on purpose, each as
// its component has always read it, and sit side by side here so that a change to one
// is made knowing the others. Header-only and free of allocation: Veskerapi uses it too.
#pragma once
#include "RegistryPaths.h"

#include <windows.h>

#include <string_view>

namespace KvBase
{

inline constexpr LANGID kLanguageRussian = MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA); // 1049
inline constexpr LANGID kLanguageEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);     // 1033
inline constexpr LANGID kLanguageSpanish = MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN); // 3082

// The support library's reader (GetProductLocale): a value of exactly five characters,
// none of them NUL, and its terminator; the platform maps it (LocaleNameToLCID). A value
// that only has the right size ("ru" and four NULs, or six characters without one) is
// no name.
inline bool IsFiveCharacterLocaleName(const wchar_t* value, DWORD sizeInBytes) noexcept
{
    constexpr DWORD kUnits = 6;
    if (sizeInBytes != kUnits * sizeof(wchar_t) || value[kUnits - 1] != L'\0')
        return false;
    for (DWORD i = 0; i + 1 < kUnits; ++i)
        if (value[i] == L'\0')
            return false;
    return true;
}

// The notifier's texts: the language subtag alone picks the table, so regional names
// the platform may not know (ru-BY, es-419) still find theirs. Any Russian name gives
// 1049, any Spanish one 3082, everything else (empty and unknown names too) 1033.
inline LANGID TableLanguageForLocale(std::wstring_view localeName) noexcept
{
    const std::wstring_view language = localeName.substr(0, localeName.find_first_of(L"-_"));
    auto is = [language](const wchar_t* code) {
        return language.size() == 2 && CompareStringOrdinal(language.data(), 2, code, 2, TRUE) == CSTR_EQUAL;
    };
    if (is(L"ru"))
        return kLanguageRussian;
    if (is(L"es"))
        return kLanguageSpanish;
    return kLanguageEnglish;
}

// The sandbox check's error descriptions: the text up to its first NUL, ASCII letters
// folded, compared whole with ru-RU, en-US and es-ES; 0 for anything else.
inline LANGID DescriptionLanguageForLocale(std::wstring_view storedName) noexcept
{
    const std::wstring_view name = storedName.substr(0, storedName.find(L'\0'));
    auto is = [name](std::wstring_view lowerCase) {
        if (name.size() != lowerCase.size())
            return false;
        for (size_t i = 0; i < name.size(); ++i)
        {
            const wchar_t c = name[i];
            if (((c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c) != lowerCase[i])
                return false;
        }
        return true;
    };
    if (is(L"ru-ru"))
        return kLanguageRussian;
    if (is(L"en-us"))
        return kLanguageEnglish;
    if (is(L"es-es"))
        return kLanguageSpanish;
    return 0;
}

} // namespace KvBase
