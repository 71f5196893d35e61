/*
 * Reads the product locale from HKLM through Advapi32 registry functions looked up at run time,
 * each bound once for the process. GetProductLocale wraps ReadProductLocale and turns to an export
 * of the host executable only when the value is missing. ReadProductLanguageId maps the name to an
 * LCID, and GetProductLanguageId caches that LCID in an atomic. ReadProductLocaleName is a
 * separate string read through CRegistryKey.
 */
#include "ProductLocale.h"
#include "KvRegistry.h"
#include <atomic>
#include <cwchar>

namespace KvBase
{
namespace
{

using RegOpenKeyExWFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using RegQueryValueExWFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using RegCloseKeyFunction = LSTATUS(WINAPI*)(HKEY);
using ProductLocaleHook = uint32_t (*)(wchar_t*, size_t*);

constexpr size_t kLocaleLength = 6; // five characters and the terminator
constexpr size_t kLocaleReadCapacity = 16;
constexpr REGSAM kProductKeyAccess = KEY_READ | kProductKeyView;

HMODULE Advapi32()
{
    // Loaded on the first call only; a failed load stays null, and Bind then returns null for
    // every function.
    static const HMODULE module = LoadLibraryW(L"Advapi32.dll");
    return module;
}

template <typename Function> Function Bind(const char* name)
{
    HMODULE module = Advapi32();
    FARPROC address = module ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

RegOpenKeyExWFunction BoundRegOpenKeyExW()
{
    static const auto function = Bind<RegOpenKeyExWFunction>("RegOpenKeyExW");
    return function;
}

RegQueryValueExWFunction BoundRegQueryValueExW()
{
    static const auto function = Bind<RegQueryValueExWFunction>("RegQueryValueExW");
    return function;
}

RegCloseKeyFunction BoundRegCloseKey()
{
    static const auto function = Bind<RegCloseKeyFunction>("RegCloseKey");
    return function;
}

// One key handle, closed on destruction and before every new open.
class CAdvapiRegKey
{
  public:
    ~CAdvapiRegKey() { Close(); }

    uint32_t Open(HKEY root, const wchar_t* subKey, REGSAM access)
    {
        Close();
        auto open = BoundRegOpenKeyExW();
        return open ? static_cast<uint32_t>(open(root, subKey, 0, access, &m_key)) : ERROR_PROC_NOT_FOUND;
    }

    uint32_t Query(const wchar_t* name, DWORD* type, BYTE* data, DWORD* size)
    {
        auto query = BoundRegQueryValueExW();
        return query ? static_cast<uint32_t>(query(m_key, name, nullptr, type, data, size))
                     : ERROR_PROC_NOT_FOUND;
    }

    void Close()
    {
        if (!m_key)
            return;
        if (auto close = BoundRegCloseKey())
            close(m_key);
        // Cleared even when RegCloseKey could not be bound, so a later Close or the destructor
        // does nothing more.
        m_key = nullptr;
    }

  private:
    HKEY m_key = nullptr;
};

ProductLocaleHook HostLocaleHook()
{
    FARPROC address = GetProcAddress(GetModuleHandleW(nullptr), "StandaloneProductLocale");
    return reinterpret_cast<ProductLocaleHook>(reinterpret_cast<void*>(address));
}

// Threads that compute it at the same moment compute the same value.
std::atomic<LCID> g_productLanguageId{0};

} // namespace

uint32_t ReadProductLocale(HKEY root, wchar_t* buffer, size_t* capacity)
{
    CAdvapiRegKey key;
    uint32_t result = key.Open(root, kProductKeyPath, kProductKeyAccess);
    if (result != ERROR_SUCCESS)
        return result;
    // Sixteen units (32 bytes) let a stored value a little too long still arrive here, so the size
    // check refuses it. Only a value over 32 bytes fails the query itself.
    wchar_t locale[kLocaleReadCapacity] = {};
    DWORD type = 0;
    DWORD size = sizeof locale;
    result = key.Query(kProductLocaleValue, &type, reinterpret_cast<BYTE*>(locale), &size);
    if (result != ERROR_SUCCESS)
        return result;
    // size is the byte count the query wrote: "ru-RU" with its terminator is 12 bytes and passes.
    // "ru-RU" stored without one (10) or "ru-RU1" (14) gives ERROR_INVALID_DATA.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || !IsFiveCharacterLocaleName(locale, size))
        return ERROR_INVALID_DATA;
    // The value is checked before the capacity, so a caller with a short buffer learns the needed
    // 6 units only when the value itself is valid.
    if (*capacity < kLocaleLength)
    {
        *capacity = kLocaleLength;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    *capacity = kLocaleLength;
    wmemcpy(buffer, locale, kLocaleLength);
    return ERROR_SUCCESS;
}

uint32_t GetProductLocale(wchar_t* buffer, size_t* capacity)
{
    if (!buffer || !capacity)
        return ERROR_INVALID_PARAMETER;
    uint32_t result = ReadProductLocale(HKEY_LOCAL_MACHINE, buffer, capacity);
    // Only a missing value goes to the host's own answer; any other failure is reported.
    if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND)
    {
        // The export is looked up in the process's executable, not in this module; without it the
        // not-found status is returned as is.
        if (ProductLocaleHook hook = HostLocaleHook())
            return hook(buffer, capacity);
    }
    return result;
}

LCID ReadProductLanguageId()
{
    wchar_t locale[8] = {};
    size_t capacity = 8;
    LCID language = 0;
    if (GetProductLocale(locale, &capacity) == ERROR_SUCCESS)
        language = LocaleNameToLCID(locale, 0);
    // LocaleNameToLCID gives 0 for a name the platform does not know, so such a name, like a
    // failed read, falls back: "en-US" gives 1033, "xx-XX" gives 1049.
    return language != 0 ? language : kFallbackLanguageId;
}

LCID GetProductLanguageId()
{
    LCID cached = g_productLanguageId.load(std::memory_order_relaxed);
    // 0 marks an empty cache; ReadProductLanguageId never returns 0, so after the first store
    // later calls skip the registry.
    if (cached == 0)
    {
        cached = ReadProductLanguageId();
        g_productLanguageId.store(cached, std::memory_order_relaxed);
    }
    return cached;
}

std::wstring ReadProductLocaleName()
{
    std::wstring name;
    CRegistryKey key(RootLocalMachine);
    if (key.Open(kProductKeyPath, false, KEY_READ | kProductKeyView) == ERROR_SUCCESS)
        key.ReadString(kProductLocaleValue, name, L"");
    return name;
}

} // namespace KvBase
