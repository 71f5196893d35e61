#include <windows.h>

// Loading and unloading run none of the library's code: every check starts afresh.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
