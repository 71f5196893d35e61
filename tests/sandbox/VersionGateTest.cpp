// The edition and version gate. Wine reports the version and edition stored in the
// registry when a process starts, so each case sets them and runs sandcheck.exe.
#include "CheckScenario.h"
#include "CompatibilityCheck.h"
#include "IatPatch.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace KvSandboxTest;

// Only 10.0 with builds 17763 through 19043 inclusive pass; the neighbours 17762 and 19044, other
// major or minor numbers, build 0 and the largest build are refused.
TEST(SupportedVersion, TenZeroWithBuilds17763To19043)
{
    struct Case
    {
        uint32_t major, minor, build;
        bool supported;
    };
    const Case cases[] = {
        {10, 0, 17762, false}, {10, 0, 17763, true},       {10, 0, 19043, true},  {10, 0, 19044, false},
        {10, 0, 22000, false}, {10, 0, 0, false},          {10, 1, 19041, false}, {6, 3, 19041, false},
        {11, 0, 19041, false}, {10, 0, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Veskerapi::IsSupportedWindowsVersion(c.major, c.minor, c.build), c.supported)
            << c.major << "." << c.minor << "." << c.build;
}

namespace
{

// Registry strings for version, build and product type, plus the code sandcheck must report; name
// becomes the instantiated test's suffix.
struct WindowsCase
{
    const char* name;
    const wchar_t* version;
    const wchar_t* build;
    const wchar_t* productType;
    DWORD expected;
};

const WindowsCase kWindowsCases[] = {
    {"Build17762", L"10.0", L"17762", L"WinNT", KVES_E_OS_NOT_SUPPORTED},
    {"Build17763", L"10.0", L"17763", L"WinNT", 0},
    {"Build19043", L"10.0", L"19043", L"WinNT", 0},
    {"Build19044", L"10.0", L"19044", L"WinNT", KVES_E_OS_NOT_SUPPORTED},
    {"Build22000", L"10.0", L"22000", L"WinNT", KVES_E_OS_NOT_SUPPORTED},
    {"Major6", L"6.3", L"19041", L"WinNT", KVES_E_OS_NOT_SUPPORTED},
    {"Server", L"10.0", L"19041", L"ServerNT", KVES_E_OS_NOT_SUPPORTED},
    {"DomainController", L"10.0", L"17763", L"LanmanNT", KVES_E_OS_NOT_SUPPORTED},
};

std::wstring SandcheckPath()
{
    return ExecutableDir() + L"\\sandcheck.exe";
}

// Example: 0x7A gives SandCheckSystem: 0x0000007A followed by CR LF, the first line ComposeReport
// produces.
std::string ReportedCode(DWORD code)
{
    char text[40];
    std::snprintf(text, sizeof(text), "SandCheckSystem: 0x%08lX\r\n", static_cast<unsigned long>(code));
    return text;
}

class WindowsVersionGate : public testing::TestWithParam<WindowsCase>
{
};

} // namespace

// No suite library sits beside sandcheck.exe, so only the gate decides, and it never
// writes to the log, which is on here.
TEST_P(WindowsVersionGate, DecidesWithoutLogging)
{
    const WindowsCase& c = GetParam();
    CCheckScenario scenario;
    // Logging is switched on, so an empty log afterwards shows the gate itself wrote nothing.
    scenario.loggerState.SetDword(1);
    CWindowsVersionScope windows(c.version, c.build, c.productType);

    const ProcessResult result = RunProcess(L"\"" + SandcheckPath() + L"\" /lang:en");

    // rfind at 0 tests that the output starts with the expected line; the exit code is 0 for
    // success and 1 for any refusal.
    EXPECT_EQ(result.output.rfind(ReportedCode(c.expected), 0), 0u) << result.output;
    EXPECT_EQ(result.exitCode, c.expected == 0 ? 0u : 1u);
    EXPECT_TRUE(scenario.log.NewLines().empty());
}

// Each case runs as Registry/WindowsVersionGate.DecidesWithoutLogging/<name>.
INSTANTIATE_TEST_SUITE_P(Registry, WindowsVersionGate, testing::ValuesIn(kWindowsCases),
                         [](const testing::TestParamInfo<WindowsCase>& test) { return test.param.name; });

// The mode stage runs first and its refusal outranks an unsupported Windows. The
// substitute sits beside a copy of sandcheck.exe, in the application's own folder,
// where the suite installs its libraries.
TEST(WindowsVersionGateOrder, ModeStageRefusalOutranksUnsupportedWindows)
{
    CCheckScenario scenario;
    scenario.loggerState.SetDword(1);
    // The expected log line shows the substitute returning mode 1 under this setting.
    scenario.mandat.Set(L"0:1");
    CTempFolder application;
    const std::wstring sandcheck = application.CopyIn(SandcheckPath());
    application.CopyIn(ExecutableDir() + L"\\Veskerapi.dll");
    application.CopyIn(DoublePath(L"KvACApi.dll", Variant::Full));
    // A 6.3 server is unsupported on two counts, so only the stage order explains the
    // configuration code in the report.
    CWindowsVersionScope windows(L"6.3", L"9600", L"ServerNT");

    const ProcessResult result = RunProcess(L"\"" + sandcheck + L"\" /lang:en");

    EXPECT_EQ(result.output.rfind(ReportedCode(KVES_E_LOCAL_PROTECTION_CONFIG), 0), 0u) << result.output;
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(LoggedMessages(scenario.log), std::vector<std::string>{"MandatGetModeEx returned mode 1"});
}

// ---------------------------------------------------------------- version service lookup

namespace
{

// The last-error value both replacement functions set before failing; each case assigns it before
// RunCheck.
DWORD g_lookupError = 0;

// Replaces GetModuleHandleA in Veskerapi.dll's imports, so every module lookup fails with
// g_lookupError.
HMODULE WINAPI MissingModule(LPCSTR)
{
    SetLastError(g_lookupError);
    return nullptr;
}

FARPROC(WINAPI* g_realGetProcAddress)(HMODULE, LPCSTR) = nullptr;
FARPROC WINAPI MissingRtlGetVersion(HMODULE module, LPCSTR name)
{
    // A zero high word means name is an ordinal, not a string, so it is passed on without being
    // compared.
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && lstrcmpA(name, "RtlGetVersion") == 0)
    {
        SetLastError(g_lookupError);
        return nullptr;
    }
    // Any other lookup goes to the real GetProcAddress, taken from the patch once it is active.
    return g_realGetProcAddress(module, name);
}

} // namespace

TEST(VersionService, MissingServiceReturnsTheLastErrorCode)
{
    CCheckScenario scenario;
    // The library is already loaded in this process, so its import table can be patched in place.
    const HMODULE veskerapi = GetModuleHandleW(L"Veskerapi.dll");
    {
        KvTest::ScopedImportPatch patch(veskerapi, "kernel32.dll", "GetModuleHandleA",
                                        reinterpret_cast<void*>(&MissingModule));
        ASSERT_TRUE(patch.Active());
        g_lookupError = ERROR_MOD_NOT_FOUND;
        // A failed module lookup surfaces as that lookup's own last error.
        EXPECT_EQ(RunCheck(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        // A failure without a code must not read as success.
        g_lookupError = ERROR_SUCCESS;
        // With a last error of zero, the result falls back to KVES_E_OS_NOT_SUPPORTED.
        EXPECT_EQ(RunCheck(), KVES_E_OS_NOT_SUPPORTED);
    }
    {
        KvTest::ScopedImportPatch patch(veskerapi, "kernel32.dll", "GetProcAddress",
                                        reinterpret_cast<void*>(&MissingRtlGetVersion));
        ASSERT_TRUE(patch.Active());
        // Set only after Active is asserted; the replacement calls through this pointer for every
        // name it does not intercept.
        g_realGetProcAddress = reinterpret_cast<decltype(g_realGetProcAddress)>(patch.Original());
        g_lookupError = ERROR_PROC_NOT_FOUND;
        EXPECT_EQ(RunCheck(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    // Both patch scopes have ended, so the real imports are back and the check passes again.
    EXPECT_EQ(RunCheck(), 0u);
}
