// The whole life of a KvTrayNotify process, apart from the entry point itself so
// that tests can run it in their own process.
#pragma once
#include <windows.h>

// Returns the process exit code: 0; the code of the error that stopped the notifier
// from setting itself up; or, for a later start, the Windows error that kept its
// command from the running instance.
int RunNotifier(HINSTANCE instance, const wchar_t* commandLine);
