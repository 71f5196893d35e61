// The mode stage of SandCheckSystem against substitutes of the two suite libraries and
// a scripted LsaEnumerateLogonSessions (Wine reports no logon sessions). The process
// sees a supported client Windows, so a passing stage gives 0.
#include "CheckScenario.h"
#include "CompatibilityCheck.h"
#include "IatPatch.h"
#include "KvHandle.h"

#include <gtest/gtest.h>
#include <ntsecapi.h>

#include <cstdio>
#include <cwchar>

#include <optional>
#include <string>
#include <vector>

using namespace KvSandboxTest;

namespace
{

struct LsaScript
{
    NTSTATUS status = 0;
    ULONG sessions = 0;
    int enumerations = 0;
    int frees = 0;
    LUID* handedOut = nullptr;
    bool freedSomethingElse = false;
    bool freedWhileLibraryLoaded = false;
};
LsaScript g_lsa;

// Sessions high part 0x10, low parts 0x101, 0x102, ...: a LUID that arrives whole.
NTSTATUS NTAPI FakeEnumerateLogonSessions(PULONG count, PLUID* list)
{
    ++g_lsa.enumerations;
    if (g_lsa.status != 0)
        return g_lsa.status;
    g_lsa.handedOut = new LUID[g_lsa.sessions + 1];
    for (ULONG i = 0; i < g_lsa.sessions; ++i)
        g_lsa.handedOut[i] = LUID{0x101 + i, 0x10};
    *count = g_lsa.sessions;
    *list = g_lsa.handedOut;
    return 0;
}

NTSTATUS NTAPI FakeFreeReturnBuffer(PVOID buffer)
{
    ++g_lsa.frees;
    g_lsa.freedSomethingElse |= buffer != g_lsa.handedOut;
    g_lsa.freedWhileLibraryLoaded |= GetModuleHandleW(L"KvExeQuotaExtApi.dll") != nullptr;
    if (buffer == g_lsa.handedOut)
    {
        delete[] g_lsa.handedOut;
        g_lsa.handedOut = nullptr;
    }
    return 0;
}

class CLsaPatch
{
  public:
    CLsaPatch() { g_lsa = LsaScript{}; }
    ~CLsaPatch()
    {
        delete[] g_lsa.handedOut;
        g_lsa.handedOut = nullptr;
    }
    bool Active() const { return m_enumerate.Active() && m_free.Active(); }

  private:
    HMODULE m_module = GetModuleHandleW(L"Veskerapi.dll");
    KvTest::ScopedImportPatch m_enumerate{m_module, "secur32.dll", "LsaEnumerateLogonSessions",
                                          reinterpret_cast<void*>(&FakeEnumerateLogonSessions)};
    KvTest::ScopedImportPatch m_free{m_module, "secur32.dll", "LsaFreeReturnBuffer",
                                     reinterpret_cast<void*>(&FakeFreeReturnBuffer)};
};

struct StageCase
{
    const char* name;
    std::optional<Variant> accessControl;
    const wchar_t* mandat; // KVTEST_MANDAT
    std::optional<Variant> exeQuota;
    const wchar_t* exeQuotaAnswers; // KVTEST_EXEQUOTA
    NTSTATUS lsaStatus;
    ULONG sessions;
    DWORD expected;
    std::vector<std::string> lines; // with the log on
    const wchar_t* asked;           // sessions asked, in order
};

constexpr auto kFull = Variant::Full;
constexpr auto kNoExport = Variant::NoExport;
constexpr DWORD kRefused = KVES_E_LOCAL_PROTECTION_CONFIG;

// clang-format off
const StageCase kStageCases[] = {
    {"NeitherLibrary", {}, L"", {}, L"", 0, 2, 0, {}, L""},
    {"AccessControlWithoutExport", kNoExport, L"", {}, L"", 0, 0, kRefused, {"MandatGetModeEx not found0"}, L""},
    {"AccessControlMode1", kFull, L"0:1", {}, L"", 0, 0, kRefused, {"MandatGetModeEx returned mode 1"}, L""},
    {"AccessControlMode0", kFull, L"0:0", {}, L"", 0, 0, 0, {}, L""},
    {"AccessControlMode2", kFull, L"0:2", {}, L"", 0, 0, 0, {}, L""},
    {"AccessControlModeNotWrittenCountsAsCompatible", kFull, L"0:-", {}, L"", 0, 0, 0, {}, L""},
    {"AccessControlNoModeStatusGoesOnToExeQuota", kFull, L"e6010029:1", kFull, L"0:2", 0, 1, kRefused,
     {"GetExeQuotaMode returned 2"}, L"10.101;"},
    {"AccessControlFails", kFull, L"80004001:0", {}, L"", 0, 0, kRefused,
     {"MandatGetModeEx failed with 80004001"}, L""},
    {"AccessControlFailureOutranksMode1", kFull, L"80004001:1", {}, L"", 0, 0, kRefused,
     {"MandatGetModeEx failed with 80004001"}, L""},
    {"AccessControlRefusalSkipsExeQuota", kFull, L"0:1", kFull, L"0:2", 0, 1, kRefused,
     {"MandatGetModeEx returned mode 1"}, L""},
    {"ExeQuotaWithoutExport", {}, L"", kNoExport, L"", 0, 1, kRefused, {"GetExeQuotaMode not found 0"}, L""},
    {"NoSessions", kFull, L"0:0", kFull, L"0:2", 0, 0, 0, {}, L""},
    {"ModesZeroOneTwo", {}, L"", kFull, L"0:0 0:1 0:2", 0, 3, kRefused, {"GetExeQuotaMode returned 2"},
     L"10.101;10.102;10.103;"},
    {"AllSessionsZeroOrOne", {}, L"", kFull, L"0:0 0:1 0:1 0:0", 0, 4, 0, {}, L"10.101;10.102;10.103;10.104;"},
    {"EndScanStatusPassesAtOnce", {}, L"", kFull, L"e601002f:0 0:2", 0, 2, 0, {}, L"10.101;"},
    {"EndScanStatusAfterCompatibleSessions", {}, L"", kFull, L"0:1 e601002f:5 0:2", 0, 3, 0, {},
     L"10.101;10.102;"},
    {"ModeNeverWritten", {}, L"", kFull, L"0:-", 0, 1, kRefused, {"GetExeQuotaMode returned ffffffff"},
     L"10.101;"},
    // The mode variable is set once, so an unwritten session keeps the previous answer.
    {"ModeNotWrittenKeepsPreviousSession", {}, L"", kFull, L"0:1 0:-", 0, 2, 0, {}, L"10.101;10.102;"},
    {"SessionFailureStopsTheScan", {}, L"", kFull, L"0:0 80070005:0 0:0", 0, 3, kRefused,
     {"GetExeQuotaMode failed with 80070005"}, L"10.101;10.102;"},
    {"EnumerationFailurePasses", kFull, L"0:0", kFull, L"0:2", static_cast<NTSTATUS>(0xC0000022), 1, 0,
     {"LsaEnumerateLogonSessions failed with c0000022"}, L""},
};
// clang-format on

class ModeStage : public testing::TestWithParam<std::tuple<StageCase, bool>>
{
};

std::string CaseName(const testing::TestParamInfo<std::tuple<StageCase, bool>>& info)
{
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_LogOn" : "_LogOff");
}

} // namespace

TEST_P(ModeStage, DecidesLogsAndReleasesEverything)
{
    const auto& [c, logOn] = GetParam();
    CCheckScenario scenario;
    if (logOn)
        scenario.loggerState.SetDword(1);
    else
        scenario.loggerState.Delete();
    if (c.accessControl)
        scenario.libraries.Place(L"KvACApi.dll", *c.accessControl);
    if (c.exeQuota)
        scenario.libraries.Place(L"KvExeQuotaExtApi.dll", *c.exeQuota);
    scenario.mandat.Set(c.mandat);
    scenario.exeQuota.Set(c.exeQuotaAnswers);
    CLsaPatch lsa;
    ASSERT_TRUE(lsa.Active());
    g_lsa.status = c.lsaStatus;
    g_lsa.sessions = c.sessions;

    EXPECT_EQ(RunCheck(), c.expected);

    if (logOn)
        EXPECT_EQ(LoggedMessages(scenario.log), c.lines);
    else
        EXPECT_TRUE(scenario.log.Untouched());
    EXPECT_EQ(scenario.exeQuotaAsked.Get(), c.asked);
    if (c.accessControl == kFull)
    {
        EXPECT_EQ(scenario.mandatCalls.Get(), L"1;"); // the second argument is always 1
    }
    // Both libraries released, the session array freed once, after the library.
    EXPECT_FALSE(SuiteLibraryLoaded());
    EXPECT_EQ(g_lsa.handedOut, nullptr);
    EXPECT_FALSE(g_lsa.freedSomethingElse);
    EXPECT_FALSE(g_lsa.freedWhileLibraryLoaded);
    EXPECT_LE(g_lsa.frees, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModeStage, testing::Combine(testing::ValuesIn(kStageCases), testing::Bool()),
                         CaseName);

TEST(ModeStageRepeat, EveryCallRepeatsAllChecks)
{
    CCheckScenario scenario;
    scenario.libraries.Place(L"KvExeQuotaExtApi.dll", Variant::Full);
    CLsaPatch lsa;
    g_lsa.sessions = 2;
    scenario.exeQuota.Set(L"0:0 0:2");
    EXPECT_EQ(RunCheck(), kRefused);
    scenario.exeQuota.Set(L"0:0 0:1");
    EXPECT_EQ(RunCheck(), 0u);
    EXPECT_EQ(g_lsa.enumerations, 2);
    EXPECT_EQ(g_lsa.frees, 2);
    EXPECT_EQ(scenario.exeQuotaAsked.Get(), L"10.101;10.102;10.101;10.102;");
}

// ---------------------------------------------------------------- where libraries are looked for

namespace
{
enum class PlantedIn
{
    CurrentDirectory,
    PathVariable,
};
} // namespace

// A library placed where anyone could write it, but not where the suite installs its
// libraries, is not loaded: here a refusing access-control substitute would turn the
// result into a refusal.
TEST(SuiteLibrarySearch, CurrentDirectoryAndPathAreNotSearched)
{
    for (PlantedIn planted : {PlantedIn::CurrentDirectory, PlantedIn::PathVariable})
    {
        SCOPED_TRACE(planted == PlantedIn::CurrentDirectory ? "current directory" : "PATH");
        CCheckScenario scenario;
        scenario.mandat.Set(L"0:1");
        CTempFolder plantedFolder;
        plantedFolder.CopyIn(DoublePath(L"KvACApi.dll", Variant::Full));
        plantedFolder.CopyIn(DoublePath(L"KvExeQuotaExtApi.dll", Variant::NoExport));

        wchar_t oldDirectory[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, oldDirectory);
        CEnvironmentScope path(L"PATH");
        if (planted == PlantedIn::CurrentDirectory)
            ASSERT_TRUE(SetCurrentDirectoryW(plantedFolder.Path().c_str()));
        else
            path.Set(plantedFolder.Path() + L";" + path.Get());

        // The same file is found once the folder is one the suite installs to.
        const DWORD withoutSearch = RunCheck();
        EXPECT_FALSE(SuiteLibraryLoaded());
        DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(plantedFolder.Path().c_str());
        const DWORD withSearch = RunCheck();
        RemoveDllDirectory(cookie);
        SetCurrentDirectoryW(oldDirectory);

        EXPECT_EQ(withoutSearch, 0u);
        EXPECT_EQ(withSearch, kRefused);
        EXPECT_EQ(scenario.mandatCalls.Get(), L"1;");
    }
}

// A suite component may run from any folder and load Veskerapi.dll by its full path:
// the suite's libraries beside it are found all the same (a refusing access-control
// library refuses), and nothing of the host's folder or the current directory counts.
TEST(SuiteLibrarySearch, LibrariesBesideVeskerapiAreFoundWhereverTheHostRuns)
{
    CCheckScenario scenario; // its added DLL folder stays empty
    scenario.mandat.Set(L"0:1");
    CTempFolder suiteFolder;
    const std::wstring veskerapi = suiteFolder.CopyIn(ExecutableDir() + L"\\Veskerapi.dll");
    suiteFolder.CopyIn(DoublePath(L"KvACApi.dll", Variant::Full));

    HMODULE linked = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&SandCheckSystem), &linked));
    HMODULE copy = LoadLibraryExW(veskerapi.c_str(), nullptr, 0);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, linked) << "the copy in the suite's folder must be a module of its own";
    auto check =
        reinterpret_cast<DWORD (*)()>(reinterpret_cast<void*>(GetProcAddress(copy, "SandCheckSystem")));
    ASSERT_TRUE(check);
    const DWORD fromSuiteFolder = check();
    FreeLibrary(copy);

    EXPECT_EQ(fromSuiteFolder, kRefused);
    EXPECT_EQ(scenario.mandatCalls.Get(), L"1;");
    EXPECT_FALSE(SuiteLibraryLoaded());
    // The host's own copy, in a folder without suite libraries, still finds none.
    EXPECT_EQ(RunCheck(), 0u);
}

// ---------------------------------------------------------------- a library there but not loadable

namespace
{

// How LoadLibraryExW, as the check calls it, fails for one suite library: by full path
// beside Veskerapi.dll, and by name through the search folders. Other loads pass.
struct LoadScript
{
    const wchar_t* library = L"";
    DWORD besideError = 0;
    DWORD searchError = 0;
    std::wstring attempts; // "beside;" and "search;" in the order tried
};
LoadScript g_load;

bool EndsWith(const wchar_t* text, const wchar_t* tail)
{
    const size_t length = wcslen(text);
    const size_t tailLength = wcslen(tail);
    return length >= tailLength && _wcsicmp(text + length - tailLength, tail) == 0;
}

HMODULE WINAPI ScriptedLoadLibraryEx(LPCWSTR path, HANDLE file, DWORD flags)
{
    if (path && EndsWith(path, g_load.library))
    {
        const bool beside = wcschr(path, L'\\') != nullptr;
        g_load.attempts += beside ? L"beside;" : L"search;";
        SetLastError(beside ? g_load.besideError : g_load.searchError);
        return nullptr;
    }
    return LoadLibraryExW(path, file, flags);
}

struct LoadFailureCase
{
    const char* name;
    const wchar_t* library;
    DWORD besideError;
    DWORD searchError;
    DWORD expected;
    std::vector<std::string> lines; // with the log on
    const wchar_t* attempts;
};

// clang-format off
const LoadFailureCase kLoadFailureCases[] = {
    // Nothing by that name anywhere: the library is not installed and its step is skipped.
    {"AccessControlNotFound", L"KvACApi.dll", ERROR_MOD_NOT_FOUND, ERROR_MOD_NOT_FOUND, 0, {}, L"beside;search;"},
    {"AccessControlFileOrPathNotFound", L"KvACApi.dll", ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND, 0, {},
     L"beside;search;"},
    // There but not loadable: refused with the load's own error, and the search ends.
    {"AccessControlInUseBesideUs", L"KvACApi.dll", ERROR_SHARING_VIOLATION, ERROR_MOD_NOT_FOUND,
     ERROR_SHARING_VIOLATION, {"KvACApi.dll cannot be loaded: 20"}, L"beside;"},
    {"AccessControlCorruptInSearchFolder", L"KvACApi.dll", ERROR_MOD_NOT_FOUND, ERROR_BAD_EXE_FORMAT,
     ERROR_BAD_EXE_FORMAT, {"KvACApi.dll cannot be loaded: c1"}, L"beside;search;"},
    {"AccessControlNotReadable", L"KvACApi.dll", ERROR_ACCESS_DENIED, ERROR_MOD_NOT_FOUND, ERROR_ACCESS_DENIED,
     {"KvACApi.dll cannot be loaded: 5"}, L"beside;"},
    {"AccessControlFailureWithoutCode", L"KvACApi.dll", ERROR_SUCCESS, ERROR_MOD_NOT_FOUND, kRefused,
     {"KvACApi.dll cannot be loaded: a0000008"}, L"beside;"},
    {"ExeQuotaNotFound", L"KvExeQuotaExtApi.dll", ERROR_MOD_NOT_FOUND, ERROR_MOD_NOT_FOUND, 0, {},
     L"beside;search;"},
    {"ExeQuotaInUse", L"KvExeQuotaExtApi.dll", ERROR_MOD_NOT_FOUND, ERROR_SHARING_VIOLATION,
     ERROR_SHARING_VIOLATION, {"KvExeQuotaExtApi.dll cannot be loaded: 20"}, L"beside;search;"},
};
// clang-format on

class LoadFailure : public testing::TestWithParam<std::tuple<LoadFailureCase, bool>>
{
};

std::string LoadCaseName(const testing::TestParamInfo<std::tuple<LoadFailureCase, bool>>& info)
{
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_LogOn" : "_LogOff");
}

} // namespace

// Only "nothing by that name" means a suite library is not installed; any other load
// failure refuses the sandbox with its error, whichever folder it happened in.
TEST_P(LoadFailure, RefusesUnlessTheLibraryIsAbsent)
{
    const auto& [c, logOn] = GetParam();
    CCheckScenario scenario;
    if (logOn)
        scenario.loggerState.SetDword(1);
    else
        scenario.loggerState.Delete();
    // Were the failing library loaded after all, its substitute would refuse.
    scenario.libraries.Place(c.library, Variant::NoExport);
    g_load = LoadScript{c.library, c.besideError, c.searchError, {}};
    KvTest::ScopedImportPatch load(GetModuleHandleW(L"Veskerapi.dll"), "kernel32.dll", "LoadLibraryExW",
                                   reinterpret_cast<void*>(&ScriptedLoadLibraryEx));
    ASSERT_TRUE(load.Active());

    EXPECT_EQ(RunCheck(), c.expected);

    EXPECT_EQ(g_load.attempts, c.attempts);
    if (logOn)
        EXPECT_EQ(LoggedMessages(scenario.log), c.lines);
    else
        EXPECT_TRUE(scenario.log.Untouched());
    EXPECT_FALSE(SuiteLibraryLoaded());
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFailure,
                         testing::Combine(testing::ValuesIn(kLoadFailureCases), testing::Bool()),
                         LoadCaseName);

// The same through the real loader: a file by the library's name that is not a library,
// and a library held open without sharing by another program, each refuse the sandbox
// with the error the loader gives for it.
TEST(LoadFailure, CorruptOrLockedFileRefusesWithTheLoadersError)
{
    enum class Spoilt
    {
        Corrupt,
        Locked,
    };
    for (Spoilt spoilt : {Spoilt::Corrupt, Spoilt::Locked})
    {
        SCOPED_TRACE(spoilt == Spoilt::Corrupt ? "corrupt" : "locked");
        CCheckScenario scenario;
        scenario.loggerState.SetDword(1);
        scenario.mandat.Set(L"0:0"); // the substitute, were it loaded, would let the sandbox run
        const std::wstring path = scenario.libraries.Folder() + L"\\KvACApi.dll";
        KvBase::CFileHandle holder;
        if (spoilt == Spoilt::Corrupt)
        {
            KvBase::CFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(file);
            const char text[] = "MZ this is not a library";
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(file.Get(), text, sizeof(text), &written, nullptr));
        }
        else
        {
            scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
            holder.Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder);
        }
        SetLastError(ERROR_SUCCESS);
        HMODULE loaded = LoadLibraryExW(path.c_str(), nullptr, 0);
        const DWORD loaderError = GetLastError();
        ASSERT_EQ(loaded, nullptr);
        ASSERT_FALSE(Veskerapi::IsAbsentLibraryError(loaderError)) << loaderError;
        ASSERT_NE(loaderError, 0u);

        EXPECT_EQ(RunCheck(), loaderError);

        char line[64];
        snprintf(line, sizeof(line), "KvACApi.dll cannot be loaded: %lx",
                 static_cast<unsigned long>(loaderError));
        EXPECT_EQ(LoggedMessages(scenario.log), std::vector<std::string>{line});
        EXPECT_EQ(scenario.mandatCalls.Get(), L"");
        EXPECT_FALSE(SuiteLibraryLoaded());
    }
}
