// The product locale, read from the product key under HKEY_LOCAL_MACHINE in its
// 64-bit view. Two readers, each as its callers have always used it: the strict one
// behind GetProductLocale (through Advapi32 functions bound at run time, with the host's
// optional answer) and the notifier's plain string read. The rules that turn a name into
// a language, the sandbox check's too, are in LocaleRules.h.
#pragma once
#include "LocaleRules.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace KvBase
{

constexpr LCID kFallbackLanguageId = 1049;

// The product locale of one root: exactly five characters, else ERROR_INVALID_DATA.
uint32_t ReadProductLocale(HKEY root, wchar_t* buffer, size_t* capacity);

// The product locale (e.g. "ru-RU") of HKLM; capacity in wide characters, in and out. Only
// a missing value asks the host executable's "StandaloneProductLocale" export, when it has one.
uint32_t GetProductLocale(wchar_t* buffer, size_t* capacity);

// The language of the product locale as read now (1049 when there is none);
// GetProductLanguageId keeps the first result for the process.
LCID ReadProductLanguageId();
LCID GetProductLanguageId();

// The notifier's read: the value as a string, whatever its length; empty when the key
// or value is missing or the value is no string.
std::wstring ReadProductLocaleName();

} // namespace KvBase
