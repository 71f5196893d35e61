// Where the notifier's libraries are loaded from. The user-interface, COM and
// shell libraries are loaded at their first call, not at start, so a start that
// only hands its command over never maps them.
#pragma once
#include <windows.h>
#include <delayimp.h>

// Restricts the process's library search to System32 and the program's own
// folder (its message tables lie there): no current directory, no PATH. Called
// before anything loads a library at its first call.
void RestrictLibrarySearch();

// The loader's hook before it loads a library at a first call: a system library
// comes from System32 only, never from a copy elsewhere on the search path.
// Common controls are left to the platform, which picks the version 6 the
// manifest asks for. Returns the loaded module, or null to let the loader search.
FARPROC WINAPI LoadDelayedLibrary(unsigned notification, PDelayLoadInfo info);
