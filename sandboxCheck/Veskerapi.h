// The two exports of Veskerapi.dll, for the suite components that load it.
#pragma once
#include <windows.h>

// clang-format off
#ifdef __cplusplus
extern "C" {
#endif

// 0 when the sandbox may run here, KVES_E_OS_NOT_SUPPORTED, KVES_E_LOCAL_PROTECTION_CONFIG,
// or a Win32 error code: why a suite library that is installed cannot be loaded, or
// why the version service of the system cannot be found.
DWORD WINAPI SandCheckSystem(void);

// Copies the text of `code` and a terminating NUL into `buffer` (capacity `length` units,
// terminator included). `language` 1049, 1033 or 3082; any other value takes the product
// language. Returns ERROR_SUCCESS, or ERROR_INSUFFICIENT_BUFFER with the buffer untouched.
DWORD WINAPI SandErrorDescription(DWORD code, LPWSTR buffer, DWORD length, WORD language);

#ifdef __cplusplus
}
#endif
// clang-format on

typedef DWORD(WINAPI* SandCheckSystemFn)(void);
typedef DWORD(WINAPI* SandErrorDescriptionFn)(DWORD code, LPWSTR buffer, DWORD length, WORD language);

#define KVES_E_OS_NOT_SUPPORTED ((DWORD)0xA0000007)
#define KVES_E_LOCAL_PROTECTION_CONFIG ((DWORD)0xA0000008)
