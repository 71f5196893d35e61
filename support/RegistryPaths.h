// Where both deliverables find their configuration under HKEY_LOCAL_MACHINE, each
// path and value name written once. Header-only: Veskerapi uses it too.
#pragma once
#include <windows.h>

// The product's key, the one string the other paths grow from.
#define KV_PRODUCT_KEY_PATH L"SOFTWARE\\Talvane\\Korvessa"
#define KV_TRACE_SERVICE_KEY_PATH L"SYSTEM\\CurrentControlSet\\Services\\KvTrace"

namespace KvBase
{

inline constexpr wchar_t kProductKeyPath[] = KV_PRODUCT_KEY_PATH;
// The product's own values are read from the 64-bit registry view, where the suite's
// 64-bit installer writes them, whatever this binary's own architecture: one process
// never picks its language from two different values.
inline constexpr REGSAM kProductKeyView = KEY_WOW64_64KEY;
inline constexpr wchar_t kProductLocaleValue[] = L"ProductLocale";

// The switch of the sandbox check's log.
inline constexpr wchar_t kSandboxKeyPath[] = KV_PRODUCT_KEY_PATH L"\\Client\\Sandbox";
inline constexpr wchar_t kLoggerStateValue[] = L"LoggerState";

// Trace configuration: defaults on the Trace key, a subkey per module.
inline constexpr wchar_t kTraceServiceKeyPath[] = KV_TRACE_SERVICE_KEY_PATH;
inline constexpr wchar_t kTraceKeyPath[] = KV_TRACE_SERVICE_KEY_PATH L"\\Trace";

} // namespace KvBase
