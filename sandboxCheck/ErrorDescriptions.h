// Texts of the library's result codes in Russian, English and Spanish.
#pragma once
#include "LocaleRules.h"

#include <windows.h>
#include <cstdint>
#include <string_view>

namespace Veskerapi
{

inline constexpr uint16_t kLangRussian = KvBase::kLanguageRussian;
inline constexpr uint16_t kLangEnglish = KvBase::kLanguageEnglish;
inline constexpr uint16_t kLangSpanish = KvBase::kLanguageSpanish;

// Opened with its trailing backslash, as the suite's other readers of this value do.
inline constexpr wchar_t kProductKey[] = KV_PRODUCT_KEY_PATH L"\\";
using KvBase::kProductLocaleValue;

bool IsDescriptionLanguage(uint16_t language);

// The text of `code` in `language`; the unknown-code text for a code without a row,
// an empty text for a language other than the three.
std::wstring_view LookupErrorDescription(uint32_t code, uint16_t language);

// The product language from HKLM ProductLocale, read afresh; 0 on any failure.
uint16_t ReadProductLangId() noexcept;

// The export's work: resolve the language, then copy the text and its NUL, or return
// ERROR_INSUFFICIENT_BUFFER and leave the buffer as it was.
uint32_t DescribeResultCode(uint32_t code, wchar_t* buffer, uint32_t length, uint16_t language) noexcept;

} // namespace Veskerapi
