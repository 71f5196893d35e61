// _TrayHelper: its COM callback in-process, and SetTrayItemVisible in child processes
// against our substitute tray-notification server, for Windows versions before and
// after Windows 8 as the prefix's registry reports them.
#include "TrayHelper.h"

#include "ChildProcess.h"
#include "EnvironmentScope.h"
#include "RegistryScope.h"
#include "TempFolder.h"
#include "WindowsVersionScope.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace
{

// Returns the folder of the running executable with its trailing backslash, where the test expects
// the child and the server DLL to sit. If the path has no backslash, find_last_of gives npos, npos
// + 1 wraps to 0 and the result is empty.
std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// ---- the callback object in-process ----

TEST(TrayHelperCallback, AnswersItsTwoInterfacesAndNothingElse)
{
    _TrayHelper helper;
    struct Case
    {
        IID iid;
        HRESULT expected;
    } cases[] = {{IID_INotificationCB, S_OK},
                 {IID_IUnknown, S_OK},
                 {IID_IClassFactory, E_NOINTERFACE},
                 {IID_IDispatch, E_NOINTERFACE}};
    for (const Case& c : cases)
    {
        // A non-null sentinel shows whether QueryInterface writes the out pointer: on
        // E_NOINTERFACE it must still hold 0x1234, not be cleared.
        void* sentinel = reinterpret_cast<void*>(0x1234);
        void* object = sentinel;
        EXPECT_EQ(helper.QueryInterface(c.iid, &object), c.expected);
        // Both accepted IIDs must yield the same INotificationCB base pointer, so IUnknown is
        // answered through that interface.
        EXPECT_EQ(object,
                  c.expected == S_OK ? static_cast<void*>(static_cast<INotificationCB*>(&helper)) : sentinel);
    }
    EXPECT_EQ(helper.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // AddRef and Release both report 1 and never reach 0, so a stack-allocated helper is not
    // deleted by COM-style releases.
    EXPECT_EQ(helper.AddRef(), 1u);
    EXPECT_EQ(helper.Release(), 1u);
    EXPECT_EQ(helper.Release(), 1u);
}

TEST(TrayHelperCallback, OwnFileNameIsTheExecutableNameWithoutFolder)
{
    _TrayHelper helper;
    EXPECT_STREQ(helper.OwnFileName(), L"ui_tray_test.exe");
}

TEST(TrayHelperCallback, KeepsTheLastReportedItemWhosePathContainsTheOwnFileName)
{
    _TrayHelper helper;
    std::wstring own = helper.OwnFileName();
    std::wstring upper = own;
    // Uppercases the copy in place, giving a path that differs from the own name only in letter
    // case.
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    struct Case
    {
        std::wstring path;
        bool isNull;
        bool taken;
    } cases[] = {
        {L"C:\\Program Files\\Korvessa\\" + own, false, true},
        {L"C:\\Windows\\explorer.exe", false, false},
        {L"", true, false},
        {L"D:\\other\\" + upper, false, false}, // the comparison keeps letter case
        {L"D:\\other\\long" + own, false, true},
        {L"C:\\x\\unrelated.exe", false, false},
    };
    BYTE expectedMarker = 0;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        TrayItemRecord record{};
        record.exePath = cases[i].isNull ? nullptr : cases[i].path.c_str();
        // Each record's shell bytes carry i + 1 as a marker. Taken items 0 and 4 give markers 1
        // and 5, so after items 1 to 3 the kept marker stays 1, and after items 4 and 5 it is 5.
        std::memset(record.shellData1, static_cast<int>(i + 1), sizeof(record.shellData1));
        EXPECT_EQ(helper.Notify(0, &record), S_OK);
        if (cases[i].taken)
            expectedMarker = static_cast<BYTE>(i + 1);
        EXPECT_EQ(helper.Item().shellData1[0], expectedMarker) << "after item " << i;
    }
}

// ---- SetTrayItemVisible against the substitute server ----

constexpr wchar_t kServerKey[] = L"Software\\Classes\\CLSID\\{25DEAD04-1EAC-4911-9E3A-AD0A4AB560FD}";

// The substitute server registered for the shell's tray-notification class while it lives.
class CServerRegistration
{
  public:
    CServerRegistration()
    {
        // The default value of InprocServer32 points COM at the server DLL in the test folder, so
        // the child's CoCreateInstance loads that DLL.
        m_server.SetString(nullptr, ExecutableFolder() + L"tray_notify_double.dll");
        m_server.SetString(L"ThreadingModel", L"Apartment");
    }

  private:
    KvTest::CRegistryScope m_server{std::wstring(kServerKey) + L"\\InprocServer32"};
};

// Runs the child with the server's behaviour `mode` and returns its report as key=value.
std::map<std::string, std::string> RunChild(const wchar_t* mode)
{
    // The child process inherits this variable, and the server DLL reads it to choose its
    // behaviour.
    KvTest::CEnvironmentScope behaviour(L"KV_TRAY_DOUBLE", mode);
    KvTest::CTempFolder folder;
    const std::wstring output = folder.File(L"report.txt");
    const std::wstring child = ExecutableFolder() + L"tray_helper_child.exe";
    // Both paths are quoted because the temp folder or the build folder may contain spaces; the
    // child gets 30000 ms.
    const KvTest::ProcessResult run =
        KvTest::RunProcess(L"\"" + child + L"\" \"" + output + L"\"", {}, 30000);
    EXPECT_FALSE(run.timedOut) << "tray_helper_child.exe did not end within 30 s";

    std::map<std::string, std::string> report;
    std::ifstream in(output.c_str());
    std::string line;
    // Each line is split at its first '='. Lines without one are skipped. A missing key later
    // reads as an empty string through map::operator[].
    while (std::getline(in, line))
    {
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            report[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return report;
}

// Hex of the record the server should get back: the item with `marker` in its shell
// bytes, preference 2, bytes 56-119 cleared (marker 0: no item matched). The pointer
// (bytes 0-7) is checked through the path instead.
std::string ExpectedRecordWithoutPointer(int marker)
{
    std::string hex;
    char byte[3];
    // Skips bytes 0 to 7, the pointer. With marker 5, bytes 8 to 31 and 36 to 55 are 05, byte 32
    // is 02, and the rest are 00. That gives 112 bytes, or 224 hex characters.
    for (int offset = 8; offset < 120; ++offset)
    {
        int value = offset < 32 ? marker : offset == 32 ? 2 : offset < 36 ? 0 : offset < 56 ? marker : 0;
        snprintf(byte, sizeof(byte), "%02x", value);
        hex += byte;
    }
    return hex;
}

struct VersionCase
{
    const wchar_t* version;
    const wchar_t* build;
    const char* variant;
    const char* calls;
};

class TrayHelperVersions : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(TrayHelperVersions, HandsBackTheLastMatchingItemAlwaysShown)
{
    const VersionCase& c = GetParam();
    CServerRegistration registration;
    KvTest::CWindowsVersionScope version(c.version, c.build);
    auto report = RunChild(L"normal");
    ASSERT_EQ(report["own"], "tray_helper_child.exe");
    EXPECT_EQ(report["result"], "1");
    EXPECT_EQ(report["variant"], c.variant);
    EXPECT_EQ(report["calls"], c.calls);
    EXPECT_EQ(report["preferenceCalls"], "1");
    EXPECT_EQ(report["path"], "C:\\Apps\\pretray_helper_child.exe");
    // The record holds 120 bytes, which is 240 hex characters. substr(16) drops the 8 pointer
    // bytes before the comparison.
    ASSERT_EQ(report["record"].size(), 240u);
    EXPECT_EQ(report["record"].substr(16), ExpectedRecordWithoutPointer(5));
}

INSTANTIATE_TEST_SUITE_P(
    WindowsVersions, TrayHelperVersions,
    ::testing::Values(VersionCase{L"6.1", L"7601", "7", "register(cb);register(null);setpreference;"},
                      VersionCase{L"6.2", L"9200", "8", "register(cb);unregister(81);setpreference;"},
                      VersionCase{L"10.0", L"19041", "8", "register(cb);unregister(81);setpreference;"}));

struct FailureCase
{
    const wchar_t* mode;
    bool registered;
    const char* result;
    const char* preferenceCalls; // empty: the server was never loaded
    const char* calls;
};

class TrayHelperFailures : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(TrayHelperFailures, GivesUpOrHandsBackAnEmptyPreference)
{
    const FailureCase& c = GetParam();
    std::optional<CServerRegistration> registration;
    if (c.registered)
        registration.emplace();
    KvTest::CWindowsVersionScope version(L"10.0", L"19041");
    auto report = RunChild(c.mode);
    ASSERT_EQ(report["own"], "tray_helper_child.exe");
    EXPECT_EQ(report["result"], c.result);
    EXPECT_EQ(report["preferenceCalls"], c.preferenceCalls);
    EXPECT_EQ(report["calls"], c.calls);
    // Only when the server got its single preference call is the record checked. The pointer must
    // be zero (sixteen '0' characters), the path must print as "(null)", and no shell bytes may be
    // copied.
    if (std::string(c.preferenceCalls) == "1")
    {
        EXPECT_EQ(report["path"], "(null)");
        EXPECT_EQ(report["record"], std::string(16, '0') + ExpectedRecordWithoutPointer(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayHelperFailures,
                         ::testing::Values(FailureCase{L"normal", false, "0", "", ""},
                                           FailureCase{L"fail-create", true, "0", "0", ""},
                                           FailureCase{L"fail-unregister", true, "0", "0",
                                                       "register(cb);unregister(81);"},
                                           FailureCase{L"no-match", true, "1", "1",
                                                       "register(cb);unregister(81);setpreference;"}));

} // namespace
