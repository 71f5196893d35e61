// One way for every test to start a process.
#pragma once

#include <windows.h>

#include "KvHandle.h"

#include <string>

namespace KvTest
{

// A started process: its handles go with the object, however the test ends.
struct CStartedProcess
{
    KvBase::CKernelHandle process;
    KvBase::CKernelHandle thread;
    DWORD processId = 0;
};

// CreateProcessW, with one difference: under Wine, on a loaded machine, about one
// start in a thousand fails with ERROR_INTERNAL_ERROR because the new process died
// in Wine's own start-up, before any of its code ran. Windows has no such failure and
// a second start succeeds, so that error alone is tried again; every other failure is
// the caller's. `commandLine` is copied for each attempt: CreateProcessW may write
// into it.
inline bool StartProcess(const wchar_t* application, const std::wstring& commandLine, BOOL inheritHandles,
                         DWORD flags, const wchar_t* currentDir, STARTUPINFOW& startup,
                         CStartedProcess& started)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt)
    {
        std::wstring line = commandLine;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(application, line.data(), nullptr, nullptr, inheritHandles, flags, nullptr,
                           currentDir, &startup, &info))
        {
            started.process.Reset(info.hProcess);
            started.thread.Reset(info.hThread);
            started.processId = info.dwProcessId;
            return true;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kAttempts)
            return false;
    }
}

} // namespace KvTest
