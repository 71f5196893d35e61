// The whole life of a KvTrayNotify process, apart from the entry point itself so
// that tests can run it in their own process.
#pragma once
#include <windows.h>

#include <string_view>

// Returns the process exit code: 0, or the code of the error that stopped the
// notifier from setting itself up.
int RunNotifier(HINSTANCE instance, const wchar_t* commandLine);

// Whether a window's process runs the notifier's own image: both paths known and the
// same but for letter case. Only such a window is taken for the running instance.
bool IsSameImage(std::wstring_view ownImage, std::wstring_view windowImage);
