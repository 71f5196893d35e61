// One way for every test to start a process.
#pragma once

#include <windows.h>

#include <string>

namespace KvTest
{

// CreateProcessW, with one difference: under Wine, on a loaded machine, about one
// start in a thousand fails with ERROR_INTERNAL_ERROR because the new process died
// in Wine's own start-up, before any of its code ran. Windows has no such failure and
// a second start succeeds, so that error alone is tried again; every other failure is
// the caller's. `commandLine` is copied for each attempt: CreateProcessW may write
// into it.
inline bool StartProcess(const wchar_t* application, const std::wstring& commandLine, BOOL inheritHandles,
                         DWORD flags, const wchar_t* currentDir, STARTUPINFOW& startup,
                         PROCESS_INFORMATION& process)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt)
    {
        std::wstring line = commandLine;
        if (CreateProcessW(application, line.data(), nullptr, nullptr, inheritHandles, flags, nullptr,
                           currentDir, &startup, &process))
            return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kAttempts)
            return false;
    }
}

} // namespace KvTest
