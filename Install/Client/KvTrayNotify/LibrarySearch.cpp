#include "LibrarySearch.h"

void RestrictLibrarySearch()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

FARPROC WINAPI LoadDelayedLibrary(unsigned notification, PDelayLoadInfo info)
{
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll)
        return nullptr;
    if (lstrcmpiA(info->szDll, "comctl32.dll") == 0)
        return nullptr;
    return reinterpret_cast<FARPROC>(LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// The loader reads its hook from this variable. It sits in the same object as
// RestrictLibrarySearch, which the entry point calls, so the linker always takes
// it instead of the runtime's empty default.
extern "C"
{
#if defined(_MSC_VER) && !defined(DELAYIMP_INSECURE_WRITABLE_HOOKS)
    const PfnDliHook __pfnDliNotifyHook2 = LoadDelayedLibrary;
#else
    PfnDliHook __pfnDliNotifyHook2 = LoadDelayedLibrary;
#endif
}
