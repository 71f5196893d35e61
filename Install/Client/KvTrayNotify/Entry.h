// The whole life of a KvTrayNotify process, apart from the entry point itself so
// that tests can run it in their own process.
#pragma once
#include <windows.h>

// Returns the process exit code: 0, or the code of the error that stopped the
// notifier from setting itself up.
int RunNotifier(HINSTANCE instance, const wchar_t* commandLine);
