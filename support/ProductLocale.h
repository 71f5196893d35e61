// Product locale reader; reaches the registry through Advapi32 functions bound
// at run time.
#pragma once
#include "RegistryPaths.h"

#include <windows.h>
#include <cstdint>

namespace KvBase
{

constexpr LCID kFallbackLanguageId = 1049;

// The product locale of one root: exactly five characters, else ERROR_INVALID_DATA.
uint32_t ReadProductLocale(HKEY root, wchar_t* buffer, size_t* capacity);

// The language of the product locale as read now (1049 when there is none);
// GetProductLanguageId keeps the first result for the process.
LCID ReadProductLanguageId();

} // namespace KvBase
