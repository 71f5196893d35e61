#include "CompatibilityCheck.h"
#include "CheckLog.h"
#include "KvHandle.h"
#include "SuiteLibraries.h"
#include "Veskerapi.h"

#include <ntsecapi.h>

#include <cstdlib>
#include <cwchar>

namespace Veskerapi
{
namespace
{

template <class Function> Function FindExport(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The longest path Windows names a module by.
constexpr DWORD kLongestModulePath = 32768;

// The full path of `name` beside this library; null when it cannot be told or when
// memory has run out, which must not take the host down: the search then goes on
// without it. Taken with malloc, not new: a failing new throws even in its nothrow
// form, and an exception thrown while memory is still exhausted overflows the stack
// in the C++ runtime before any handler of ours can catch it.
KvBase::CMallocText PathBesideUs(const wchar_t* name) noexcept
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&PathBesideUs), &self))
        return {};
    const size_t nameLength = wcslen(name);
    for (DWORD capacity = MAX_PATH; capacity <= 2 * kLongestModulePath; capacity *= 2)
    {
        KvBase::CMallocText path(
            static_cast<wchar_t*>(std::malloc((capacity + nameLength + 1) * sizeof(wchar_t))));
        if (!path)
            return {};
        const DWORD length = GetModuleFileNameW(self, path.Get(), capacity);
        if (length == 0)
            return {};
        if (length < capacity)
        {
            wchar_t* slash = wcsrchr(path.Get(), L'\\');
            if (!slash)
                return {};
            wmemcpy(slash + 1, name, nameLength + 1);
            return path;
        }
    }
    return {};
}

// The suite installs its libraries together, so they are looked for first beside this
// one, by full path, wherever the host runs from; then where the suite may also put
// them (the host's folder, System32, folders the host added). Never the current
// directory or PATH, where anyone able to write a file could plant a library that
// runs inside a suite process.
KvBase::CModuleHandle LoadSuiteLibrary(const wchar_t* name)
{
    if (const KvBase::CMallocText besideUs = PathBesideUs(name))
    {
        KvBase::CModuleHandle library(LoadLibraryExW(
            besideUs.Get(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
        if (library)
            return library;
    }
    return KvBase::CModuleHandle(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
}

// An absent access-control library does not hold the sandbox back.
bool AccessControlAllowsSandbox(const CCheckLog& log)
{
    KvBase::CModuleHandle library = LoadSuiteLibrary(kAccessControlLibrary);
    if (!library)
        return true;
    auto getMode = FindExport<MandatGetModeExFn>(library.Get(), kMandatGetModeExName);
    if (!getMode)
    {
        log.WriteCheckLog("MandatGetModeEx not found", 0);
        return false;
    }
    // A library that reports success without a mode is taken as compatible.
    uint32_t mode = 0;
    const uint32_t status = getMode(&mode, kMandatQueryFlag);
    if (status == 0 && mode == kMandatModeIncompatible)
    {
        log.WriteCheckLog("MandatGetModeEx returned mode ", mode);
        return false;
    }
    if (status != 0 && status != kMandatStatusNoMode)
    {
        log.WriteCheckLog("MandatGetModeEx failed with ", status);
        return false;
    }
    return true;
}

bool ExeQuotaModeIsCompatible(uint32_t mode)
{
    return mode == 0 || mode == 1;
}

bool SessionsAllowSandbox(GetExeQuotaModeFn getMode, const LUID* sessions, ULONG count, uint32_t& mode,
                          const CCheckLog& log)
{
    for (ULONG i = 0; i < count; ++i)
    {
        const uint32_t status = getMode(sessions[i], &mode);
        if (status == kExeQuotaStatusEndScan)
            return true;
        if (status != 0)
        {
            log.WriteCheckLog("GetExeQuotaMode failed with ", status);
            return false;
        }
        if (!ExeQuotaModeIsCompatible(mode))
        {
            log.WriteCheckLog("GetExeQuotaMode returned ", mode);
            return false;
        }
    }
    return true;
}

// An absent exe-quota library, and a failed enumeration of the logon sessions, let
// the sandbox run.
bool ExeQuotaAllowsSandbox(const CCheckLog& log)
{
    KvBase::CModuleHandle library = LoadSuiteLibrary(kExeQuotaLibrary);
    if (!library)
        return true;
    auto getMode = FindExport<GetExeQuotaModeFn>(library.Get(), kGetExeQuotaModeName);
    if (!getMode)
    {
        log.WriteCheckLog("GetExeQuotaMode not found ", 0);
        return false;
    }
    // One variable for all sessions, set once: a session whose call succeeds without
    // writing keeps the previous session's answer.
    uint32_t mode = kExeQuotaModeUnset;
    ULONG count = 0;
    PLUID sessions = nullptr;
    const NTSTATUS status = LsaEnumerateLogonSessions(&count, &sessions);
    KvBase::CLsaBuffer sessionArray(sessions);
    if (status != 0)
    {
        log.WriteCheckLog("LsaEnumerateLogonSessions failed with ", static_cast<uint32_t>(status));
        return true;
    }
    const bool allowed = SessionsAllowSandbox(getMode, sessions, count, mode, log);
    library.Reset(); // the library goes before the session array
    return allowed;
}

uint32_t ModeStage(const CCheckLog& log)
{
    if (!AccessControlAllowsSandbox(log))
        return 1;
    return ExeQuotaAllowsSandbox(log) ? 0 : 1;
}

bool IsClientEdition()
{
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.wProductType = VER_NT_WORKSTATION;
    const DWORDLONG condition = VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL);
    return VerifyVersionInfoW(&wanted, VER_PRODUCT_TYPE, condition) != FALSE;
}

// A lookup that fails without a last-error code must still not read as success.
uint32_t LookupFailure()
{
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : KVES_E_OS_NOT_SUPPORTED;
}

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW* info);

} // namespace

bool IsSupportedWindowsVersion(uint32_t major, uint32_t minor, uint32_t build)
{
    return major == 10 && minor == 0 && build - kFirstSupportedBuild <= kSupportedBuildSpan;
}

uint32_t CheckKvsModeCompatibility() noexcept
{
    CCheckLog log(false);
    try
    {
        log = CCheckLog(ReadLoggerState());
        return ModeStage(log);
    }
    catch (...)
    {
        log.WriteCheckLog("CheckKvsModeCompatibility exception", 0);
        return 1;
    }
}

uint32_t CheckWindowsEditionAndVersion() noexcept
{
    if (!IsClientEdition())
        return KVES_E_OS_NOT_SUPPORTED;
    HMODULE ntdll = GetModuleHandleA("ntdll");
    if (!ntdll)
        return LookupFailure();
    auto rtlGetVersion = FindExport<RtlGetVersionFn>(ntdll, "RtlGetVersion");
    if (!rtlGetVersion)
        return LookupFailure();
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    rtlGetVersion(&info);
    return IsSupportedWindowsVersion(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber)
               ? 0
               : KVES_E_OS_NOT_SUPPORTED;
}

uint32_t RunSandCheckSystem() noexcept
{
    if (CheckKvsModeCompatibility() != 0)
        return KVES_E_LOCAL_PROTECTION_CONFIG;
    return CheckWindowsEditionAndVersion();
}

} // namespace Veskerapi
