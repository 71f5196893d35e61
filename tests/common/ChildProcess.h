// Runs a program the way a test needs it: its standard output and error captured,
// a bound on how long it may take, its exit code.
#pragma once
#include "ProcessStart.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace KvTest
{

struct ProcessResult
{
    DWORD exitCode = 0xFFFFFFFF;
    std::string output; // standard output, as bytes
    std::string errors; // standard error, as bytes
    bool timedOut = false;
};

namespace Detail
{

// An inheritable pipe whose read end stays with us.
struct CChildPipe
{
    KvBase::CKernelHandle read;
    KvBase::CKernelHandle write;
    CChildPipe()
    {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
            throw std::runtime_error("CreatePipe failed");
        read.Reset(readEnd);
        write.Reset(writeEnd);
        SetHandleInformation(read.Get(), HANDLE_FLAG_INHERIT, 0);
    }
    // Our copy of the write end goes once the child has its own, or the read never ends.
    void CloseWriteEnd() { write.Reset(); }
    std::string ReadAll() const
    {
        std::string bytes;
        char chunk[4096];
        DWORD count = 0;
        while (ReadFile(read.Get(), chunk, sizeof(chunk), &count, nullptr) && count > 0)
            bytes.append(chunk, count);
        return bytes;
    }
};

} // namespace Detail

// Starts `commandLine` (in `currentDir` when given) and waits up to `timeoutMs` for it
// to end; a child still running then is ended and reported as timed out. The output
// is read after the child ended, so it must fit a pipe's buffer (some KB): our
// children write a few hundred bytes.
inline ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& currentDir = {},
                                DWORD timeoutMs = 60000)
{
    Detail::CChildPipe out;
    Detail::CChildPipe err;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.write.Get();
    startup.hStdError = err.write.Get();
    CStartedProcess child;
    if (!StartProcess(nullptr, commandLine, TRUE, 0, currentDir.empty() ? nullptr : currentDir.c_str(),
                      startup, child))
        throw std::runtime_error("CreateProcessW failed with error " + std::to_string(GetLastError()));
    out.CloseWriteEnd();
    err.CloseWriteEnd();
    ProcessResult result;
    if (WaitForSingleObject(child.process.Get(), timeoutMs) != WAIT_OBJECT_0)
    {
        result.timedOut = true;
        TerminateProcess(child.process.Get(), 0xFFFFFFFF);
        WaitForSingleObject(child.process.Get(), INFINITE);
    }
    result.output = out.ReadAll();
    result.errors = err.ReadAll();
    GetExitCodeProcess(child.process.Get(), &result.exitCode);
    return result;
}

} // namespace KvTest
