#include "CompatibilityCheck.h"
#include "CheckLog.h"
#include "KvHandle.h"
#include "SuiteLibraries.h"
#include "Veskerapi.h"

#include <ntsecapi.h>

#include <cstdlib>
#include <cwchar>
#include <utility>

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

// A suite library, or why a library that is there could not be loaded (`refusal`, with
// nothing loaded). Neither: the library is not installed.
struct SuiteLibraryLoad
{
    KvBase::CModuleHandle library;
    uint32_t refusal = 0;
};

SuiteLibraryLoad LoadFrom(const wchar_t* path, DWORD flags)
{
    KvBase::CModuleHandle library(LoadLibraryExW(path, nullptr, flags));
    if (library)
        return {std::move(library), 0};
    const DWORD error = GetLastError();
    if (IsAbsentLibraryError(error))
        return {};
    // A failure without an error code must still not read as success.
    return {{}, error != ERROR_SUCCESS ? error : KVES_E_LOCAL_PROTECTION_CONFIG};
}

// The suite installs its libraries together, so they are looked for first beside this
// one, by full path, wherever the host runs from; then where the suite may also put
// them (the host's folder, System32, folders the host added). Never the current
// directory or PATH, where anyone able to write a file could plant a library that
// runs inside a suite process. A library found but not loadable ends the search: one
// that cannot be loaded beside us must not be taken for one that is not installed.
SuiteLibraryLoad LoadSuiteLibrary(const wchar_t* name, const char* refusalMessage, const CCheckLog& log)
{
    SuiteLibraryLoad load;
    if (const KvBase::CMallocText besideUs = PathBesideUs(name))
        load = LoadFrom(besideUs.Get(), LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!load.library && load.refusal == 0)
        load = LoadFrom(name, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (load.refusal != 0)
        log.WriteCheckLog(refusalMessage, load.refusal);
    return load;
}

// 0 to go on: an absent access-control library does not hold the sandbox back.
uint32_t AccessControlVerdict(const CCheckLog& log)
{
    SuiteLibraryLoad load = LoadSuiteLibrary(kAccessControlLibrary, "KvACApi.dll cannot be loaded: ", log);
    if (!load.library)
        return load.refusal;
    auto getMode = FindExport<MandatGetModeExFn>(load.library.Get(), kMandatGetModeExName);
    if (!getMode)
    {
        log.WriteCheckLog("MandatGetModeEx not found", 0);
        return KVES_E_LOCAL_PROTECTION_CONFIG;
    }
    // A library that reports success without a mode is taken as compatible.
    uint32_t mode = 0;
    const uint32_t status = getMode(&mode, kMandatQueryFlag);
    if (status == 0 && mode == kMandatModeIncompatible)
    {
        log.WriteCheckLog("MandatGetModeEx returned mode ", mode);
        return KVES_E_LOCAL_PROTECTION_CONFIG;
    }
    if (status != 0 && status != kMandatStatusNoMode)
    {
        log.WriteCheckLog("MandatGetModeEx failed with ", status);
        return KVES_E_LOCAL_PROTECTION_CONFIG;
    }
    return 0;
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

// 0 when the sandbox may run: an absent exe-quota library, and a failed enumeration
// of the logon sessions, let it.
uint32_t ExeQuotaVerdict(const CCheckLog& log)
{
    SuiteLibraryLoad load =
        LoadSuiteLibrary(kExeQuotaLibrary, "KvExeQuotaExtApi.dll cannot be loaded: ", log);
    if (!load.library)
        return load.refusal;
    auto getMode = FindExport<GetExeQuotaModeFn>(load.library.Get(), kGetExeQuotaModeName);
    if (!getMode)
    {
        log.WriteCheckLog("GetExeQuotaMode not found ", 0);
        return KVES_E_LOCAL_PROTECTION_CONFIG;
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
        return 0;
    }
    const bool allowed = SessionsAllowSandbox(getMode, sessions, count, mode, log);
    load.library.Reset(); // the library goes before the session array
    return allowed ? 0 : KVES_E_LOCAL_PROTECTION_CONFIG;
}

uint32_t ModeStage(const CCheckLog& log)
{
    if (const uint32_t refusal = AccessControlVerdict(log))
        return refusal;
    return ExeQuotaVerdict(log);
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

// A missing file or folder is reported as "module not found" by the loader, but as
// "file" or "path not found" by some of its callers; all three name nothing there.
bool IsAbsentLibraryError(uint32_t error)
{
    return error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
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
        return KVES_E_LOCAL_PROTECTION_CONFIG;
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
    if (const uint32_t modes = CheckKvsModeCompatibility())
        return modes;
    return CheckWindowsEditionAndVersion();
}

} // namespace Veskerapi
