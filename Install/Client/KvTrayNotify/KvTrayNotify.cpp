// Entry point of KvTrayNotify.
#include <windows.h>

#include "Entry.h"
#include "LibrarySearch.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    // Narrowed before RunNotifier can load any library at its first call.
    RestrictLibrarySearch();
    return RunNotifier(instance, commandLine);
}
