// The check log: the LoggerState switch, the line on disk, a missing folder, and
// lines of concurrent checks.
#include "Platform.h"
#include "CheckLog.h"
#include "LogFileAccess.h"
#include "CheckScenario.h"
#include "FileLinks.h"
#include "FileWriteRecorder.h"
#include "IatPatch.h"
#include "OplockHolder.h"
#include "KvHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

using namespace KvSandboxTest;

namespace
{

struct LineCase
{
    SYSTEMTIME time;
    const char* message;
    uint32_t value;
    const char* expected;
};

SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME t{};
    t.wYear = year, t.wMonth = month, t.wDay = day, t.wHour = hour, t.wMinute = minute, t.wSecond = second;
    t.wMilliseconds = 999; // whole seconds only
    return t;
}

} // namespace

TEST(CheckLogLine, StampMessageHexValueAndCrLf)
{
    const LineCase cases[] = {
        {At(2021, 3, 4, 9, 5, 7), "MandatGetModeEx failed with ", 0x80004001,
         "2021-03-04 09:05:07: MandatGetModeEx failed with 80004001\r\n"},
        {At(2021, 3, 4, 9, 5, 7), "MandatGetModeEx not found", 0,
         "2021-03-04 09:05:07: MandatGetModeEx not found0\r\n"},
        {At(1999, 12, 31, 23, 59, 59), "GetExeQuotaMode returned ", 0xFFFFFFFF,
         "1999-12-31 23:59:59: GetExeQuotaMode returned ffffffff\r\n"},
        {At(2030, 1, 1, 0, 0, 0), "MandatGetModeEx failed with ", 0xE6010029,
         "2030-01-01 00:00:00: MandatGetModeEx failed with e6010029\r\n"},
        {At(2024, 7, 15, 13, 0, 9), "GetExeQuotaMode returned ", 0x10,
         "2024-07-15 13:00:09: GetExeQuotaMode returned 10\r\n"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Veskerapi::ComposeCheckLogLine(c.time, c.message, c.value).View(), c.expected);
}

// The line is made without the heap, in a buffer of its own: a message too long for it
// is cut, never the value or the end of the line.
TEST(CheckLogLine, TooLongAMessageIsCutBeforeTheValue)
{
    const std::string message(400, 'm');
    const Veskerapi::CCheckLogLine composed =
        Veskerapi::ComposeCheckLogLine(At(2021, 3, 4, 9, 5, 7), message.c_str(), 0xAB);
    const std::string_view line = composed.View();
    EXPECT_EQ(line.size(), Veskerapi::CCheckLogLine::kCapacity);
    EXPECT_EQ(line.substr(0, 24), "2021-03-04 09:05:07: mmm");
    EXPECT_EQ(line.substr(line.size() - 5), "mab\r\n");
}

namespace
{

ULONGLONG Seconds(const SYSTEMTIME& t)
{
    FILETIME f{};
    SystemTimeToFileTime(&t, &f);
    return ((static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10000000ull;
}

SYSTEMTIME ParseStamp(const std::string& line)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(std::atoi(line.substr(0, 4).c_str()));
    t.wMonth = static_cast<WORD>(std::atoi(line.substr(5, 2).c_str()));
    t.wDay = static_cast<WORD>(std::atoi(line.substr(8, 2).c_str()));
    t.wHour = static_cast<WORD>(std::atoi(line.substr(11, 2).c_str()));
    t.wMinute = static_cast<WORD>(std::atoi(line.substr(14, 2).c_str()));
    t.wSecond = static_cast<WORD>(std::atoi(line.substr(17, 2).c_str()));
    return t;
}

const std::wstring kLogFilePath = L"C:\\ProgramData\\Brellin\\Sandbox\\Veskerapi.txt";

void AppendBytes(const std::wstring& path, const std::string& bytes)
{
    const KvBase::CFileHandle file(
        CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

TEST(CheckLogFile, AppendsOneLocalTimeLineAndKeepsEarlierLines)
{
    CCheckScenario scenario;
    scenario.loggerState.SetDword(1);
    scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
    scenario.mandat.Set(L"0:1");
    AppendBytes(kLogFilePath, "an earlier line\r\n");

    SYSTEMTIME before{};
    GetLocalTime(&before);
    EXPECT_EQ(RunCheck(), KVES_E_LOCAL_PROTECTION_CONFIG);
    SYSTEMTIME after{};
    GetLocalTime(&after);

    const std::vector<std::string> lines = scenario.log.NewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "an earlier line");
    ASSERT_TRUE(StripTimeStamp(lines[1]));
    EXPECT_EQ(*StripTimeStamp(lines[1]), "MandatGetModeEx returned mode 1");
    before.wMilliseconds = 0;
    const ULONGLONG stamp = Seconds(ParseStamp(lines[1]));
    EXPECT_GE(stamp, Seconds(before));
    EXPECT_LE(stamp, Seconds(after));
    // Plain bytes: no byte-order mark, no UTF-16, CR LF at the end.
    const std::string bytes = scenario.log.NewBytes();
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

namespace
{

struct SwitchCase
{
    const char* name;
    DWORD type; // REG_NONE: value missing; REG_LINK: key missing
    std::vector<BYTE> data;
    bool on;
};

const SwitchCase kSwitchCases[] = {
    {"DwordOne", REG_DWORD, {1, 0, 0, 0}, true},
    {"DwordHighBit", REG_DWORD, {0, 0, 0, 0x80}, true},
    {"DwordZero", REG_DWORD, {0, 0, 0, 0}, false},
    {"ValueMissing", REG_NONE, {}, false},
    {"KeyMissing", REG_LINK, {}, false},
    // The type is not looked at: four bytes of anything count as the number.
    {"StringOfOneCharacterIsFourBytes", REG_SZ, {'1', 0, 0, 0}, true},
    {"StringLongerThanFourBytes", REG_SZ, {'1', 0, '0', 0, 0, 0}, false},
    {"QwordIsTooLong", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, false},
    {"BinaryFourZeros", REG_BINARY, {0, 0, 0, 0}, false},
    // Shorter than four bytes: the bytes it has decide.
    {"BinaryOneByteOne", REG_BINARY, {1}, true},
    {"BinaryOneByteZero", REG_BINARY, {0}, false},
    {"BinaryTwoBytesHighSet", REG_BINARY, {0, 1}, true},
    {"BinaryEmpty", REG_BINARY, {}, false},
};

class LoggerStateSwitch : public testing::TestWithParam<SwitchCase>
{
};

} // namespace

TEST_P(LoggerStateSwitch, DecidesWhetherARefusedCheckWritesItsLine)
{
    const SwitchCase& c = GetParam();
    CCheckScenario scenario;
    if (c.type == REG_LINK)
        scenario.loggerState.DeleteKey();
    else if (c.type == REG_NONE)
        scenario.loggerState.Delete();
    else
        scenario.loggerState.Set(c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
    scenario.mandat.Set(L"80004001:0");

    EXPECT_EQ(RunCheck(), KVES_E_LOCAL_PROTECTION_CONFIG);

    if (c.on)
        EXPECT_EQ(LoggedMessages(scenario.log),
                  std::vector<std::string>{"MandatGetModeEx failed with 80004001"});
    else
        EXPECT_TRUE(scenario.log.Untouched());
}

INSTANTIATE_TEST_SUITE_P(Values, LoggerStateSwitch, testing::ValuesIn(kSwitchCases),
                         [](const testing::TestParamInfo<SwitchCase>& test) { return test.param.name; });

TEST(CheckLogFile, SwitchChangeTakesEffectWithTheNextCheck)
{
    CCheckScenario scenario;
    scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
    scenario.mandat.Set(L"0:1");
    scenario.loggerState.SetDword(0);
    RunCheck();
    scenario.loggerState.SetDword(1);
    RunCheck();
    scenario.loggerState.SetDword(0);
    RunCheck();
    EXPECT_EQ(LoggedMessages(scenario.log), std::vector<std::string>{"MandatGetModeEx returned mode 1"});
}

TEST(CheckLogFile, MissingFolderIsNotCreatedAndResultStays)
{
    const std::wstring folder = L"C:\\ProgramData\\Brellin\\Sandbox";
    for (const char* mandat : {"0:1", "0:0"})
    {
        SCOPED_TRACE(mandat);
        CCheckScenario logged(CCheckLogFile::Folder::Absent);
        logged.libraries.Place(L"KvACApi.dll", Variant::Full);
        logged.mandat.Set(std::wstring(mandat, mandat + 3));
        logged.loggerState.SetDword(0);
        const DWORD withoutLog = RunCheck();
        logged.loggerState.SetDword(1);
        EXPECT_EQ(RunCheck(), withoutLog);
        EXPECT_FALSE(FolderExists(folder));
        EXPECT_FALSE(SuiteLibraryLoaded());
    }
}

TEST(CheckLogFile, LockedFileDropsTheLineNotTheResult)
{
    CCheckScenario scenario;
    scenario.loggerState.SetDword(1);
    scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
    scenario.mandat.Set(L"0:1");
    AppendBytes(kLogFilePath, "kept\r\n");
    KvBase::CFileHandle exclusive(
        CreateFileW(kLogFilePath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive);
    EXPECT_EQ(RunCheck(), KVES_E_LOCAL_PROTECTION_CONFIG);
    exclusive.Reset(); // the lock ends before the log is read back
    EXPECT_EQ(scenario.log.NewLines(), std::vector<std::string>{"kept"});
}

// Another party's oplock on the log: a caller of the check never waits for its break.
// The line is dropped (the library keeps nothing between calls) and the answer stays.
TEST(CheckLogFile, HeldLogNeverHoldsTheCaller)
{
    CCheckScenario scenario;
    scenario.loggerState.SetDword(1);
    scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
    scenario.mandat.Set(L"0:1");
    AppendBytes(kLogFilePath, "kept\r\n");
    {
        KvTest::COplockHolder holder(GetModuleHandleW(L"Veskerapi.dll"), L"Veskerapi.txt");
        ASSERT_TRUE(holder.Active());
        DWORD result = 0;
        ULONGLONG elapsed = 0;
        EXPECT_TRUE(holder.ReturnsWhileHeld([&] { result = RunCheck(); }, elapsed));
        EXPECT_EQ(result, KVES_E_LOCAL_PROTECTION_CONFIG);
        // What the check itself takes under Wine (loading the suite's libraries) is most of it.
        EXPECT_LT(elapsed, 1000u);
        EXPECT_EQ(holder.Answered(), 1);
        EXPECT_EQ(holder.Waited(), 0);
    }
    EXPECT_EQ(RunCheck(), KVES_E_LOCAL_PROTECTION_CONFIG);
    EXPECT_EQ(LoggedMessages(scenario.log),
              std::vector<std::string>({"<no time stamp> kept", "MandatGetModeEx returned mode 1"}));
}

// The log's folder may be made by any user before the suite, and the check may run
// elevated: a link planted where the log belongs is not written through, and the
// check answers as it would without a log.
TEST(CheckLogFile, LinkInTheLogsPlaceIsNotWrittenThrough)
{
    for (const bool hard : {true, false})
    {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        CCheckScenario scenario;
        scenario.loggerState.SetDword(1);
        scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
        scenario.mandat.Set(L"0:1");
        CTempFolder elsewhere;
        const std::wstring victim = elsewhere.Path() + L"\\victim.txt";
        AppendBytes(victim, "precious\r\n");
        DeleteFileW(kLogFilePath.c_str());
        ASSERT_TRUE(hard ? KvTest::MakeHardLink(kLogFilePath, victim)
                         : KvTest::MakeSymbolicLink(kLogFilePath, victim, false));
        EXPECT_EQ(RunCheck(), KVES_E_LOCAL_PROTECTION_CONFIG);
        EXPECT_EQ(ReadFileBytes(victim), "precious\r\n");
        KvTest::RemoveLink(kLogFilePath, false);
    }
}

TEST(CheckLogFile, LinkedFolderIsNotWrittenThrough)
{
    const std::wstring parent = L"C:\\ProgramData\\Brellin";
    const bool parentMade = !FolderExists(parent) && CreateDirectoryW(parent.c_str(), nullptr);
    {
        CCheckScenario scenario(CCheckLogFile::Folder::Absent);
        scenario.loggerState.SetDword(1);
        scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
        scenario.mandat.Set(L"0:1");
        CTempFolder real;
        const std::wstring folder = parent + L"\\Sandbox";
        ASSERT_TRUE(KvTest::MakeSymbolicLink(folder, real.Path(), true));
        EXPECT_EQ(RunCheck(), KVES_E_LOCAL_PROTECTION_CONFIG);
        // The open may leave an empty file behind the link; no line reaches it.
        EXPECT_EQ(ReadFileBytes(real.Path() + L"\\Veskerapi.txt"), "");
        KvTest::RemoveLink(folder, true);
    }
    if (parentMade)
        RemoveDirectoryW(parent.c_str());
}

TEST(CheckLogFile, FinalPathNamesTheLogFile)
{
    const struct
    {
        const wchar_t* finalPath;
        bool same;
    } cases[] = {
        {L"\\\\?\\C:\\ProgramData\\Brellin\\Sandbox\\Veskerapi.txt", true},
        {L"\\\\?\\c:\\programdata\\brellin\\sandbox\\VESKERAPI.TXT", true},
        {L"C:\\ProgramData\\Brellin\\Sandbox\\Veskerapi.txt", true},
        {L"\\\\?\\C:\\Users\\x\\Veskerapi.txt", false},
        {L"\\\\?\\C:\\ProgramData\\Brellin\\Sandbox\\Veskerapi.txt.bak", false},
        {L"\\\\?\\", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KvBase::LogFileAccess::IsSamePath(c.finalPath, Veskerapi::kCheckLogPath), c.same)
            << c.finalPath;
}

TEST(CheckLogFile, EachLineIsOneWriteThroughItsOwnAppendOnlyOpen)
{
    CCheckScenario scenario;
    scenario.loggerState.SetDword(1);
    scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
    scenario.mandat.Set(L"80004001:0");
    std::vector<std::string> writes;
    std::vector<KvTest::CFileWriteRecorder::Open> opens;
    {
        KvTest::CFileWriteRecorder recorder(GetModuleHandleW(L"Veskerapi.dll"), L"\\Veskerapi.txt");
        ASSERT_TRUE(recorder.Active());
        EXPECT_EQ(RunCheck(), KVES_E_LOCAL_PROTECTION_CONFIG);
        EXPECT_EQ(RunCheck(), KVES_E_LOCAL_PROTECTION_CONFIG);
        writes = recorder.Writes();
        opens = recorder.Opens();
    }
    ASSERT_EQ(opens.size(), 2u);
    for (const KvTest::CFileWriteRecorder::Open& open : opens)
        EXPECT_EQ(open.access & (FILE_APPEND_DATA | FILE_WRITE_DATA), DWORD(FILE_APPEND_DATA));
    const std::regex whole(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: MandatGetModeEx failed with 80004001\r\n");
    ASSERT_EQ(writes.size(), 2u);
    for (const std::string& write : writes)
        EXPECT_TRUE(std::regex_match(write, whole)) << write;
    EXPECT_EQ(scenario.log.NewBytes(), writes[0] + writes[1]);
}

TEST(CheckLogFile, ConcurrentChecksAnswerAlikeAndLeaveWholeLines)
{
    CCheckScenario scenario;
    scenario.loggerState.SetDword(1);
    scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
    scenario.libraries.Place(L"KvExeQuotaExtApi.dll", Variant::NoExport);
    scenario.mandat.Set(L"80004001:0");

    constexpr int kThreads = 6;
    constexpr int kChecksPerThread = 20;
    std::vector<std::thread> threads;
    std::vector<int> refused(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &refused] {
            for (int i = 0; i < kChecksPerThread; ++i)
                refused[t] += RunCheck() == KVES_E_LOCAL_PROTECTION_CONFIG;
        });
    for (std::thread& thread : threads)
        thread.join();

    for (int count : refused)
        EXPECT_EQ(count, kChecksPerThread);
    EXPECT_FALSE(SuiteLibraryLoaded());
    // Wine appends by finding the end of the file and then writing there, so racing
    // lines can overwrite each other; there the line-per-write rule checked above is
    // what holds. Windows appends each write atomically.
    if (KvTest::RunningUnderWine())
        GTEST_SKIP() << "racing appends are not atomic under Wine; the line-per-write rule is checked above";
    const std::vector<std::string> messages = LoggedMessages(scenario.log);
    EXPECT_EQ(messages.size(), static_cast<size_t>(kThreads * kChecksPerThread));
    for (const std::string& message : messages)
        EXPECT_EQ(message, "MandatGetModeEx failed with 80004001");
}

// ---------------------------------------------------------------- exception guard

namespace
{
// Allocations of Veskerapi.dll are counted from 0; the `g_failFrom`-th fails, and
// every later one too when `g_failLater` is set.
int g_failFrom = -1;
bool g_failLater = false;
int g_allocations = 0;
void* (*g_realMalloc)(size_t) = nullptr;
void* FailingMalloc(size_t size)
{
    const int number = g_allocations++;
    const bool fails = g_failFrom >= 0 && (number == g_failFrom || (g_failLater && number > g_failFrom));
    return fails ? nullptr : g_realMalloc(size);
}
} // namespace

// Memory running out at any point of a check that refuses the sandbox, once or for
// good: the caller still gets the refusal, nothing escapes the export nor ends the
// host, the suite library is released, and the log holds the refusal's line whole:
// the line is made without the heap, and a path that cannot be made only narrows the
// library search. Every point of failure is tried, so the case does not depend on
// where the library allocates.
TEST(CheckGuard, MemoryRunningOutAnywhereStillRefusesAndLogsTheRefusal)
{
    CCheckScenario scenario;
    scenario.loggerState.SetDword(1);
    scenario.libraries.Place(L"KvACApi.dll", Variant::Full);
    scenario.mandat.Set(L"0:1");

    KvTest::ScopedImportPatch patch(GetModuleHandleW(L"Veskerapi.dll"), "msvcrt.dll", "malloc",
                                    reinterpret_cast<void*>(&FailingMalloc));
    ASSERT_TRUE(patch.Active());
    g_realMalloc = reinterpret_cast<void* (*)(size_t)>(patch.Original());

    g_failFrom = -1;
    g_allocations = 0;
    ASSERT_EQ(RunCheck(), KVES_E_LOCAL_PROTECTION_CONFIG);
    const int allocationsOfACheck = g_allocations;
    ASSERT_GT(allocationsOfACheck, 0) << "the check allocates nothing: no failure to try";

    for (bool forGood : {false, true})
        for (int failing = 0; failing <= allocationsOfACheck; ++failing)
        {
            const std::string what = "allocation " + std::to_string(failing) + (forGood ? " on" : " alone");
            CCheckLogFile log(CCheckLogFile::Folder::Present);
            g_allocations = 0;
            g_failFrom = failing;
            g_failLater = forGood;
            const DWORD result = RunCheck();
            g_failFrom = -1;
            EXPECT_EQ(result, KVES_E_LOCAL_PROTECTION_CONFIG) << what;
            EXPECT_FALSE(SuiteLibraryLoaded()) << what;
            EXPECT_EQ(LoggedMessages(log), std::vector<std::string>{"MandatGetModeEx returned mode 1"})
                << what;
        }
}
