// The tests of the check expect this process to see a supported client Windows, so a
// passing mode stage shows as 0. Wine reads the version from the registry when a
// process starts: the first process sets it, runs the tests in a copy of itself and
// puts the registry back.
#include "SandboxTestSupport.h"
#include "ProcessStart.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace
{

constexpr wchar_t kChildMark[] = L"KVTEST_SANDBOX_SUPPORTED_WINDOWS";

int RunTestsInSupportedWindows()
{
    KvSandboxTest::CWindowsVersionScope supported(L"10.0", L"19041", L"WinNT");
    KvSandboxTest::CEnvironmentScope mark(kChildMark);
    mark.Set(L"1");

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    KvTest::CStartedProcess copy;
    if (!KvTest::StartProcess(nullptr, GetCommandLineW(), TRUE, 0, nullptr, startup, copy))
        return 3;
    WaitForSingleObject(copy.process.Get(), INFINITE);
    DWORD exitCode = 3;
    GetExitCodeProcess(copy.process.Get(), &exitCode);
    return static_cast<int>(exitCode);
}

} // namespace

int main(int argc, char** argv)
{
    if (GetEnvironmentVariableW(kChildMark, nullptr, 0) == 0)
        return RunTestsInSupportedWindows();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
