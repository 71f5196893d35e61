// Entry point of KvTrayNotify.
#include <windows.h>

#include "Entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    return RunNotifier(instance, commandLine);
}
