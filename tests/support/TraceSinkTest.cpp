// Trace sinks: log file preparation, common file, directory creation with its
// security descriptor, debugger output and the break note.
#include "FileLinks.h"
#include "IatPatch.h"
#include "KvHandle.h"
#include "KvVersion.h"
#include "OplockHolder.h"
#include "TraceFixture.h"
#include "TraceFormat.h"
#include "TraceOutput.h"
#include <algorithm>
#include <memory>
#include <regex>
#include <stdexcept>
#include <sddl.h>

using namespace KvTest;
using KvBase::CKvTrace;

namespace
{

// The longest a trace line may keep its thread when the log is held by someone else:
// what the file system takes to refuse the open (about 20 ms a line under Wine).
constexpr ULONGLONG kLogWaitBoundMs = 100;

const std::string kSeparator =
    "\r\n********************************************************************\r\n\r\n";

TEST_F(TraceTest, OwnLogIsEmptiedAtEveryStart)
{
    WriteWholeFile(LogPath(), "old line\r\n");
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    CKvTrace trace(kTestTrace);
    EXPECT_EQ("", Log());
    trace.TraceW(KvBase::Info, L"new");
    EXPECT_EQ("new\r\n", Log());
}

TEST_F(TraceTest, AppendKeepsTheLogAndSeparatesEachStart)
{
    ASSERT_EQ(74u, kSeparator.size());
    WriteWholeFile(LogPath(), "old line\r\n");
    Configure(0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamAppend);
    {
        CKvTrace trace(kTestTrace);
        trace.TraceW(KvBase::Info, L"first run");
    }
    CKvTrace trace(kTestTrace);
    trace.TraceW(KvBase::Info, L"second run");
    EXPECT_EQ("old line\r\n" + kSeparator + "first run\r\n" + kSeparator + "second run\r\n", Log());
}

// The installer's second start runs while the first instance still writes its log:
// the later run appends after the separator, and only a run that finds no live writer
// starts the log afresh.
TEST_F(TraceTest, LaterRunAppendsWhileAnEarlierOneStillWrites)
{
    WriteWholeFile(LogPath(), "old line\r\n");
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    {
        CKvTrace first(kTestTrace);
        first.TraceW(KvBase::Info, L"first run");
        CKvTrace later(kTestTrace);
        later.TraceW(KvBase::Info, L"later run");
        first.TraceW(KvBase::Info, L"first again");
        EXPECT_EQ("first run\r\n" + kSeparator + "later run\r\nfirst again\r\n", Log());
        // Loading the configuration again does not turn the first run into a later one.
        ASSERT_TRUE(first.Reload());
        EXPECT_EQ("", Log());
    }
    CKvTrace next(kTestTrace);
    EXPECT_EQ("", Log());
}

// Each run in a trace's own log begins by naming the build that writes it; a file that
// several modules share, and a trace that writes nothing, get no header.
TEST_F(TraceTest, EachRunInItsOwnLogBeginsWithTheBuild)
{
    const std::string version = std::to_string(KV_VERSION_MAJOR) + "." + std::to_string(KV_VERSION_MINOR) +
                                "." + std::to_string(KV_VERSION_PATCH) + "." +
                                std::to_string(KV_VERSION_BUILD);
    const std::string header =
        "Korvessa " + version + (sizeof(void*) == 8 ? " x64" : " x86") + " KvTestTrace\r\n";
    struct Case
    {
        const char* what;
        uint32_t enableMask;
        uint32_t paramsMask;
        uint32_t commonFile;
        const wchar_t* file;
        std::string expected;
    };
    const Case cases[] = {
        {"fresh log", 0xFFFFFFFF, KvBase::ParamToFile, 0, L"KvTestTrace.log", header + "line\r\n"},
        {"kept log", 0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamAppend, 0, L"KvTestTrace.log",
         "old\r\n" + kSeparator + header + "line\r\n"},
        {"nothing enabled", 0, KvBase::ParamToFile, 0, L"KvTestTrace.log", ""},
        {"common file", 0xFFFFFFFF, KvBase::ParamToFile, 1, L"KvTrace.log", "old\r\n[KvTestTrace] line\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteWholeFile(LogPath(c.file), "old\r\n");
        Configure(c.enableMask, c.paramsMask);
        SetTraceValue(L"CommonFileFlag", c.commonFile);
        {
            CKvTrace trace(kTestTrace);
            trace.TraceW(KvBase::Info, L"line");
        }
        EXPECT_EQ(c.expected, RawLog(c.file));
        DeleteFileW(LogPath(c.file).c_str());
    }
}

TEST_F(TraceTest, ClaimNameIsOnePerLogPathWhateverItsCase)
{
    const std::wstring a = KvBase::LogClaimName(L"C:\\Temp\\KvTrayNotify.log");
    EXPECT_EQ(a, KvBase::LogClaimName(L"c:\\temp\\kvtraynotify.LOG"));
    EXPECT_NE(a, KvBase::LogClaimName(L"C:\\Temp\\KvInstallLib.log"));
    EXPECT_EQ(0u, a.find(L"Global\\KvTraceLog-"));
    EXPECT_EQ(std::wstring::npos, a.find(L'\\', 7)); // one namespace separator, none from the path
    EXPECT_LT(a.size(), static_cast<size_t>(MAX_PATH));
}

// A claim that cannot be had (here the name is taken by another kind of object) keeps
// the log, as when another run holds it.
TEST_F(TraceTest, ClaimThatCannotBeHadKeepsTheLog)
{
    WriteWholeFile(LogPath(), "old line\r\n");
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    const KvBase::CKernelHandle squatter(
        CreateEventW(nullptr, FALSE, FALSE, KvBase::LogClaimName(LogPath()).c_str()));
    ASSERT_TRUE(squatter);
    {
        CKvTrace trace(kTestTrace);
        trace.TraceW(KvBase::Info, L"kept");
    }
    EXPECT_EQ("old line\r\n" + kSeparator + "kept\r\n", Log());
}

// An empty TracePath is no directory: the log goes to the temporary folder, not to the
// root of the current drive.
TEST_F(TraceTest, EmptyTracePathCountsAsAbsent)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    SetString(m_traceKey, L"TracePath", L"");
    CEnvironmentScope temp(L"Temp", m_dir.Path().c_str());
    // The root of the current drive is then the prefix's own C:, not the host's root
    // behind Z: that every prefix and run shares.
    wchar_t previousDirectory[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previousDirectory);
    ASSERT_TRUE(SetCurrentDirectoryW(m_dir.Path().c_str()));
    DeleteFileW(L"\\KvTestTrace.log");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_traceKey.c_str(), 0, KEY_QUERY_VALUE, &key));
    EXPECT_EQ(m_dir.Path(), KvBase::LogDirectory(key));
    RegCloseKey(key);
    CKvTrace trace(kTestTrace);
    trace.TraceW(KvBase::Info, L"in temp");
    EXPECT_EQ("in temp\r\n", Log());
    EXPECT_FALSE(FileExists(L"\\KvTestTrace.log"));
    SetCurrentDirectoryW(previousDirectory);
}

TEST(LogFilePath, FinalPathNamesTheConfiguredFile)
{
    const struct
    {
        const wchar_t* finalPath;
        const wchar_t* path;
        bool same;
    } cases[] = {
        {L"\\\\?\\C:\\Temp\\a.log", L"C:\\Temp\\a.log", true},
        {L"\\\\?\\C:\\TEMP\\A.LOG", L"c:\\temp\\a.log", true},
        {L"C:\\Temp\\a.log", L"C:\\Temp\\a.log", true},
        {L"\\\\?\\UNC\\server\\share\\a.log", L"\\\\server\\share\\a.log", true},
        {L"\\\\?\\C:\\Temp\\b.log", L"C:\\Temp\\a.log", false},
        {L"\\\\?\\C:\\Other\\a.log", L"C:\\Temp\\a.log", false},
        {L"\\\\?\\C:\\Temp\\a.log", L"C:\\Temp\\a.lo", false},
        {L"\\\\?\\UNC\\server\\share\\a.log", L"\\\\other\\share\\a.log", false},
        {L"", L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.same, KvBase::IsSamePath(c.finalPath, c.path)) << c.finalPath << L" " << c.path;
}

// The log folder may be writable by anyone, and the log written by an elevated run: a
// link planted where the log belongs leads nothing there, neither the emptying at start
// nor a line, and the file it points to stays as it was.
TEST_F(TraceTest, LinkInTheLogsPlaceIsNotWrittenThrough)
{
    for (const bool hard : {true, false})
    {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        const std::wstring victim = m_dir.File(L"victim.dat");
        WriteWholeFile(victim, "precious\r\n");
        DeleteFileW(LogPath().c_str());
        ASSERT_TRUE(hard ? MakeHardLink(LogPath(), victim) : MakeSymbolicLink(LogPath(), victim, false));
        for (const uint32_t params :
             {uint32_t{KvBase::ParamToFile}, uint32_t{KvBase::ParamToFile | KvBase::ParamAppend}})
        {
            Configure(0xFFFFFFFF, params);
            CKvTrace trace(kTestTrace);
            trace.TraceW(KvBase::Info, L"must not land");
        }
        EXPECT_EQ("precious\r\n", ReadWholeFile(victim));
        RemoveLink(LogPath(), false);
        DeleteFileW(victim.c_str());
    }
}

TEST_F(TraceTest, LinkedFolderOnTheWayIsNotWrittenThrough)
{
    const std::wstring real = m_dir.File(L"real");
    const std::wstring via = m_dir.File(L"via");
    ASSERT_TRUE(CreateDirectoryW(real.c_str(), nullptr));
    ASSERT_TRUE(MakeSymbolicLink(via, real, true));
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    SetString(m_traceKey, L"TracePath", via);
    {
        CKvTrace trace(kTestTrace);
        trace.TraceW(KvBase::Info, L"must not land");
    }
    // Nothing is created behind the link: not the file, not a folder.
    EXPECT_FALSE(FileExists(real + L"\\KvTestTrace.log"));
    SetString(m_traceKey, L"TracePath", via + L"\\sub\\");
    {
        CKvTrace trace(kTestTrace);
        trace.TraceW(KvBase::Info, L"must not land");
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((real + L"\\sub").c_str()));
    RemoveLink(via, true);
}

// The configured path may spell the folder differently from the file system: other
// letter case, or a short name such as %Temp% often holds.
TEST_F(TraceTest, OtherSpellingsOfTheConfiguredPathStillWrite)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    std::wstring upper = m_dir.Path();
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_NE(0u, GetShortPathNameW(m_dir.Path().c_str(), shortPath, MAX_PATH));
    for (const std::wstring& directory : {upper, std::wstring(shortPath), m_dir.Path() + L"\\.\\"})
    {
        SCOPED_TRACE(std::string(directory.begin(), directory.end()));
        SetString(m_traceKey, L"TracePath", directory);
        CKvTrace trace(kTestTrace);
        trace.TraceW(KvBase::Info, L"written");
        EXPECT_EQ("written\r\n", Log());
    }
}

TEST_F(TraceTest, CommonFileCollectsEveryModuleWithItsName)
{
    std::wstring common = m_dir.File(L"all.txt");
    WriteWholeFile(common, "kept\r\n");
    Configure(0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamAppend);
    SetTraceValue(L"CommonFileFlag", 1);
    for (const wchar_t* module : {L"KvTestA", L"KvTestB"})
        SetString(SubPath(m_traceKey, module), L"CommonFileName", common);
    CKvTrace a(L"KvTestA");
    CKvTrace b(L"KvTestB");
    a.TraceW(KvBase::Info, L"from a");
    b.TraceW(KvBase::Warning, L"from b");
    EXPECT_EQ("kept\r\n[KvTestA] from a\r\n[KvTestB] W> from b\r\n", ReadWholeFile(common));
    EXPECT_FALSE(FileExists(LogPath(L"KvTestA.log")));
}

TEST_F(TraceTest, CommonFlagWithoutNameUsesKvTraceLog)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    SetTraceValue(L"CommonFileFlag", 1);
    // The module's own name is read only when its flag stays set.
    SetModuleValue(L"KvTestB", L"CommonFileFlag", 0);
    SetString(SubPath(m_traceKey, L"KvTestB"), L"CommonFileName", m_dir.File(L"unused.txt"));
    CKvTrace a(L"KvTestA");
    CKvTrace b(L"KvTestB");
    a.TraceW(KvBase::Info, L"a");
    b.TraceW(KvBase::Info, L"b");
    EXPECT_EQ("[KvTestA] a\r\n", Log(L"KvTrace.log"));
    EXPECT_EQ("b\r\n", Log(L"KvTestB.log"));
    EXPECT_FALSE(FileExists(m_dir.File(L"unused.txt")));
}

TEST_F(TraceTest, TraceNameGivesTheFileName)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    // The directory is joined with a backslash only when it has none.
    SetString(m_traceKey, L"TracePath", m_dir.Path() + L"\\");
    for (const auto& [name, file] : {std::pair{L"app.txt", L"app.txt"},
                                     std::pair{L"app.text", L"app.text.log"}, std::pair{L"app.", L"app.log"}})
    {
        CKvTrace trace(name);
        trace.TraceW(KvBase::Info, L"x");
        EXPECT_EQ("x\r\n", Log(file)) << file;
    }
}

TEST_F(TraceTest, DirectoryFallsBackThroughTheEnvironment)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, m_traceKey.c_str(), L"TracePath");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_traceKey.c_str(), 0, KEY_QUERY_VALUE, &key));
    {
        CEnvironmentScope temp(L"Temp", L"T:\\temp");
        CEnvironmentScope tmp(L"Tmp", L"T:\\tmp");
        CEnvironmentScope windir(L"windir", L"T:\\windows");
        EXPECT_EQ(L"T:\\temp", KvBase::LogDirectory(key));
        CEnvironmentScope noTemp(L"Temp", nullptr);
        EXPECT_EQ(L"T:\\tmp", KvBase::LogDirectory(key));
        CEnvironmentScope noTmp(L"Tmp", nullptr);
        EXPECT_EQ(L"T:\\windows", KvBase::LogDirectory(key));
        CEnvironmentScope noWindir(L"windir", nullptr);
        EXPECT_EQ(L"C:\\", KvBase::LogDirectory(key));
    }
    RegCloseKey(key);

    CEnvironmentScope temp(L"Temp", m_dir.Path().c_str());
    CKvTrace trace(kTestTrace);
    trace.TraceW(KvBase::Info, L"in temp");
    EXPECT_EQ("in temp\r\n", Log());
}

TEST_F(TraceTest, MissingDirectoriesAreCreated)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    SetString(m_traceKey, L"TracePath", m_dir.Path() + L"\\one/two\\three");
    CKvTrace trace(kTestTrace);
    EXPECT_TRUE(GetFileAttributesW(m_dir.File(L"one\\two\\three").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // Directories that vanish after the start are made again by the next line.
    DeleteFileW(m_dir.File(L"one\\two\\three\\KvTestTrace.log").c_str());
    RemoveDirectoryW(m_dir.File(L"one\\two\\three").c_str());
    RemoveDirectoryW(m_dir.File(L"one\\two").c_str());
    trace.TraceW(KvBase::Info, L"deep");
    EXPECT_EQ("deep\r\n", ReadWholeFile(m_dir.File(L"one\\two\\three\\KvTestTrace.log")));
}

TEST(LogDirectories, WalkCreatesEveryMissingFolderAndTheFile)
{
    CTempFolder dir;
    const std::wstring path = dir.Path() + L"\\a/b\\\\c\\file.log";
    KvBase::CFileHandle file = KvBase::OpenLogFile(path.c_str(), KvBase::LogOpen::Append);
    EXPECT_TRUE(file.IsValid());
    EXPECT_TRUE(GetFileAttributesW(dir.File(L"a\\b\\c").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(FileExists(dir.File(L"a\\b\\c\\file.log")));
    // Existing folders are fine.
    EXPECT_TRUE(
        KvBase::OpenLogFile((dir.Path() + L"\\a\\b\\other.log").c_str(), KvBase::LogOpen::Append).IsValid());
}

// The part of a path that is never created, and the paths that are not walked at all.
TEST(LogDirectories, RootsThatAreWalkedAndPathsThatAreRefused)
{
    const struct
    {
        const wchar_t* path;
        size_t root; // 0: refused
    } cases[] = {
        {L"C:\\Logs\\a.log", 3},
        {L"c:/Logs/x/a.log", 3},
        {L"\\\\?\\C:\\Logs\\a.log", 7},
        {L"\\\\server\\share\\Logs\\a.log", 15},
        {L"\\\\?\\UNC\\server\\share\\a.log", 21},
        {L"\\\\.\\pipe\\logs", 0},
        {L"\\\\?\\GLOBALROOT\\Device\\x\\a.log", 0},
        {L"\\\\\\share\\f.log", 0},
        {L"\\\\server\\share", 0},
        {L"Logs\\a.log", 0},
        {L"\\Logs\\a.log", 0},
        {L"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KvBase::LogFileAccess::RootLength(c.path), c.root) << c.path;
    // Nor is a path that walks back, or names a folder, or has no folder.
    CTempFolder dir;
    for (const std::wstring& path : {dir.Path() + L"\\x\\..\\a.log", dir.Path() + L"\\.\\a.log",
                                     dir.Path() + L"\\", std::wstring(L"C:\\")})
        EXPECT_FALSE(
            KvBase::OpenLogFileSafely(path.c_str(), FILE_APPEND_DATA, KvBase::LogFolders::Create).IsValid())
            << std::string(path.begin(), path.end());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(dir.File(L"x").c_str()));
}

// A long-path spelling of the configured file is the file itself.
TEST_F(TraceTest, LongPathSpellingWrites)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    SetString(m_traceKey, L"TracePath", L"\\\\?\\" + m_dir.Path());
    CKvTrace trace(kTestTrace);
    trace.TraceW(KvBase::Info, L"written");
    EXPECT_EQ("written\r\n", Log());
}

// One claim per file, however the configured path spells it.
TEST(LogClaim, EverySpellingOfAFileHasTheSameClaim)
{
    CTempFolder dir;
    const std::wstring name = KvBase::LogClaimName(dir.File(L"KvTrayNotify.log"));
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
    std::wstring slashed = dir.File(L"KvTrayNotify.log");
    for (wchar_t& c : slashed)
        c = c == L'\\' ? L'/' : c;
    for (const std::wstring& spelling :
         {std::wstring(L"KvTrayNotify.log"), std::wstring(L".\\KvTrayNotify.log"), slashed,
          dir.Path() + L"\\sub\\..\\KvTrayNotify.log"})
        EXPECT_EQ(KvBase::LogClaimName(spelling), name) << std::string(spelling.begin(), spelling.end());
    SetCurrentDirectoryW(previous);
    EXPECT_NE(KvBase::LogClaimName(dir.File(L"KvInstallLib.log")), name);
}

TEST(LogDirectories, DescriptorLetsEveryoneMakeLogsButNotTouchOthers)
{
    KvBase::CHeapBlock block = KvBase::BuildLogDirectorySecurity();
    ASSERT_TRUE(block.IsValid());
    auto descriptor = static_cast<PSECURITY_DESCRIPTOR>(block.Get());
    ASSERT_TRUE(IsValidSecurityDescriptor(descriptor));

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_SELF_RELATIVE);
    EXPECT_TRUE(control & SE_DACL_PRESENT);
    EXPECT_FALSE(control & SE_DACL_DEFAULTED);

    PSID owner = nullptr;
    PSID group = nullptr;
    BOOL defaulted = TRUE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    EXPECT_EQ(nullptr, owner);
    ASSERT_TRUE(GetSecurityDescriptorGroup(descriptor, &group, &defaulted));
    PSID admins = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &admins));
    EXPECT_TRUE(group && EqualSid(group, admins));
    LocalFree(admins);

    BOOL present = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    EXPECT_EQ(ACL_REVISION, dacl->AclRevision);
    // Everyone (and app containers) may traverse and add files and folders, and that
    // reaches folders only: a file gives them nothing, so only its creator,
    // administrators and the system may open, read, write, delete or replace it.
    const DWORD maker =
        FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    const BYTE inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const BYTE foldersOnly = CONTAINER_INHERIT_ACE;
    const struct
    {
        const wchar_t* sid;
        DWORD mask;
        BYTE flags;
    } aces[] = {
        {L"S-1-5-18", GENERIC_ALL, inherited},
        {L"S-1-5-32-544", GENERIC_ALL, inherited},
        {L"S-1-3-0", GENERIC_ALL, static_cast<BYTE>(inherited | INHERIT_ONLY_ACE)},
        {L"S-1-1-0", maker, foldersOnly},
        {L"S-1-15-2-1", maker, foldersOnly},
        {L"S-1-15-2-2", maker, foldersOnly},
    };
    for (const auto& ace : aces)
    {
        // On a folder FILE_ADD_FILE is the bit that means writing data on a file: the
        // entries reach no file, so that is no right to any file's content.
        const DWORD forbidden = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | FILE_LIST_DIRECTORY |
                                FILE_READ_EA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | READ_CONTROL;
        const DWORD others = ace.mask == GENERIC_ALL ? 0 : ace.mask & forbidden;
        if (ace.mask != GENERIC_ALL)
        {
            EXPECT_EQ(0, ace.flags & OBJECT_INHERIT_ACE) << ace.sid;
        }
        EXPECT_EQ(0u, others) << ace.sid;
    }
    ASSERT_EQ(std::size(aces), dacl->AceCount);
    DWORD expectedSize = sizeof(ACL);
    for (DWORD i = 0; i < dacl->AceCount; ++i)
    {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        EXPECT_EQ(aces[i].flags, ace->Header.AceFlags);
        EXPECT_EQ(aces[i].mask, ace->Mask);
        wchar_t* sid = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidW(&ace->SidStart, &sid));
        EXPECT_STREQ(aces[i].sid, sid);
        expectedSize += GetLengthSid(&ace->SidStart) + 8;
        LocalFree(sid);
    }
    EXPECT_EQ(expectedSize, dacl->AclSize);

    wchar_t* sddl = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &sddl, nullptr));
    // The package SIDs have aliases only on some systems; the first ones have them everywhere.
    const std::wstring start = L"G:BAD:(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICIIO;GA;;;CO)(A;CI;";
    EXPECT_EQ(start, std::wstring(sddl).substr(0, start.size()));
    LocalFree(sddl);
}

// The descriptor is checked where the folders are made: the call that creates each
// missing folder is given exactly the log-folder descriptor (Wine keeps none, so it is
// read from the call).
struct FolderCreation
{
    std::wstring name;
    std::vector<BYTE> descriptor;
};
std::vector<FolderCreation> g_folderCreations;
KvBase::LogFileAccess::NtCreateFileFunction g_realNtCreateFile = nullptr;
decltype(&GetProcAddress) g_realGetProcAddress = nullptr;

LONG NTAPI RecordingNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                 PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG fileAttributes,
                                 ULONG share, ULONG disposition, ULONG options, PVOID ea, ULONG eaLength)
{
    if (disposition == KvBase::LogFileAccess::kCreateNew && (options & KvBase::LogFileAccess::kDirectoryFile))
    {
        FolderCreation creation;
        creation.name.assign(attributes->ObjectName->Buffer,
                             attributes->ObjectName->Length / sizeof(wchar_t));
        if (auto descriptor = static_cast<PSECURITY_DESCRIPTOR>(attributes->SecurityDescriptor))
        {
            const auto bytes = static_cast<const BYTE*>(descriptor);
            creation.descriptor.assign(bytes, bytes + GetSecurityDescriptorLength(descriptor));
        }
        g_folderCreations.push_back(std::move(creation));
    }
    return g_realNtCreateFile(handle, access, attributes, status, size, fileAttributes, share, disposition,
                              options, ea, eaLength);
}

FARPROC WINAPI GetProcAddressWithRecordingCreate(HMODULE module, LPCSTR name)
{
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && std::strcmp(name, "NtCreateFile") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RecordingNtCreateFile));
    return g_realGetProcAddress(module, name);
}

TEST_F(TraceTest, EveryCreatedFolderIsMadeWithTheLogDescriptor)
{
    g_realNtCreateFile = KvBase::LogFileAccess::NtCreate();
    ASSERT_TRUE(g_realNtCreateFile);
    g_realGetProcAddress = &GetProcAddress;
    g_folderCreations.clear();
    ScopedImportPatch patch(GetModuleHandleW(nullptr), "kernel32.dll", "GetProcAddress",
                            reinterpret_cast<void*>(&GetProcAddressWithRecordingCreate));
    ASSERT_TRUE(patch.Active());
    g_realGetProcAddress = reinterpret_cast<decltype(&GetProcAddress)>(patch.Original());
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    SetString(m_traceKey, L"TracePath", m_dir.File(L"made\\deeper"));
    {
        CKvTrace trace(kTestTrace);
        trace.TraceW(KvBase::Info, L"line");
    }
    EXPECT_EQ("line\r\n", Log(L"made\\deeper\\KvTestTrace.log"));

    const KvBase::CHeapBlock expected = KvBase::BuildLogDirectorySecurity();
    ASSERT_TRUE(expected.IsValid());
    const auto bytes = static_cast<const BYTE*>(expected.Get());
    const std::vector<BYTE> wanted(bytes, bytes + GetSecurityDescriptorLength(expected.Get()));
    ASSERT_EQ(2u, g_folderCreations.size());
    EXPECT_EQ(L"made", g_folderCreations[0].name);
    EXPECT_EQ(L"deeper", g_folderCreations[1].name);
    for (const FolderCreation& creation : g_folderCreations)
        EXPECT_TRUE(creation.descriptor == wanted) << std::string(creation.name.begin(), creation.name.end());
}

// A log file that someone other than the writer, Administrators or the system owns
// was planted there: it is neither written nor emptied, and the debugger output says
// why. The owner is what the file's security reports (replaced here: Wine reports the
// writer for every file).
struct OwnerAnswer
{
    const wchar_t* sid; // nullptr: the writer's own; empty: the security cannot be read
};
OwnerAnswer g_ownerAnswer;

BOOL WINAPI OwnerReportingSecurity(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR descriptor,
                                   DWORD length, LPDWORD needed)
{
    if (g_ownerAnswer.sid && !*g_ownerAnswer.sid)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    alignas(void*) BYTE userBuffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    PSID owner = nullptr;
    PSID converted = nullptr;
    if (g_ownerAnswer.sid)
    {
        ConvertStringSidToSidW(g_ownerAnswer.sid, &converted);
        owner = converted;
    }
    else
    {
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &size);
        CloseHandle(token);
        owner = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
    }
    SECURITY_DESCRIPTOR absolute{};
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&absolute, owner, FALSE);
    *needed = length;
    const BOOL made = MakeSelfRelativeSD(&absolute, descriptor, needed);
    LocalFree(converted);
    return made;
}

TEST_F(TraceTest, LogOwnedByAnotherUserIsLeftAlone)
{
    const struct
    {
        const wchar_t* owner;
        bool written;
    } cases[] = {
        {nullptr, true},                                           // the writer's own
        {L"S-1-5-32-544", true},                                   // Administrators (an elevated writer's)
        {L"S-1-5-18", true},                                       // the system
        {L"S-1-5-21-1004336348-1177238915-682003330-1001", false}, // another user
        {L"S-1-1-0", false},                                       // Everyone
        {L"", false},                                              // cannot be told
    };
    ScopedImportPatch patch(GetModuleHandleW(nullptr), "advapi32.dll", "GetKernelObjectSecurity",
                            reinterpret_cast<void*>(&OwnerReportingSecurity));
    ASSERT_TRUE(patch.Active());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.owner ? std::string(c.owner, c.owner + wcslen(c.owner)) : std::string("writer"));
        g_ownerAnswer = {c.owner};
        WriteWholeFile(LogPath(), "planted\r\n");
        Configure(0xFFFFFFFF, KvBase::ParamToFile);
        TakeDebugOutput();
        {
            CKvTrace trace(kTestTrace);
            trace.TraceW(KvBase::Info, L"line");
        }
        const std::vector<std::string> debug = TakeDebugOutput();
        const std::wstring path = LogPath();
        const std::string refusal =
            "KvTrace: not writing a log owned by another user: " + std::string(path.begin(), path.end()) +
            "\r\n";
        if (c.written)
        {
            EXPECT_EQ("line\r\n", Log());
            EXPECT_TRUE(debug.empty());
        }
        else
        {
            EXPECT_EQ("planted\r\n", RawLog());
            // One for the start (which would have emptied it), one for the line, one for
            // the line's last try when the trace ends.
            EXPECT_EQ(std::vector<std::string>(3, refusal), debug);
        }
    }
}

// A full log volume holds back the file's lines only: every line still reaches the
// debugger output, and once there is room again the file gets the lines that waited,
// then those that follow.
bool g_volumeFull = false;
void* g_realWriteFile = nullptr;
BOOL WINAPI WriteFileOnAVolume(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                               LPOVERLAPPED overlapped)
{
    if (g_volumeFull && GetFileType(file) == FILE_TYPE_DISK)
    {
        if (written)
            *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return reinterpret_cast<decltype(&WriteFile)>(g_realWriteFile)(file, data, size, written, overlapped);
}

TEST_F(TraceTest, FullLogVolumeHoldsBackOnlyTheFilesLines)
{
    ScopedImportPatch write(GetModuleHandleW(nullptr), "kernel32.dll", "WriteFile",
                            reinterpret_cast<void*>(&WriteFileOnAVolume));
    ASSERT_TRUE(write.Active());
    g_realWriteFile = write.Original();
    Configure(0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamToDebugger);
    CKvTrace trace(kTestTrace);
    trace.TraceW(KvBase::Info, L"before");
    g_volumeFull = true;
    SetLastError(ERROR_SUCCESS);
    trace.TraceW(KvBase::Info, L"while full");
    EXPECT_EQ(GetLastError(), 0u) << "the trace leaves the thread's last error as it was";
    g_volumeFull = false;
    trace.TraceW(KvBase::Info, L"after");
    EXPECT_EQ("before\r\nwhile full\r\nafter\r\n", Log());
    const std::vector<std::string> debug = TakeDebugOutput();
    EXPECT_NE(std::find(debug.begin(), debug.end(), "while full\r\n"), debug.end());
}

// The log folder deleted or renamed while the program runs: the next line makes the
// folder again (with the log-folder descriptor) and goes on in a new file; a renamed
// folder keeps the lines written before.
TEST_F(TraceTest, LogFolderGoneWhileRunningIsMadeAgain)
{
    enum class Gone
    {
        Deleted,
        Renamed
    };
    for (Gone gone : {Gone::Deleted, Gone::Renamed})
    {
        SCOPED_TRACE(gone == Gone::Deleted ? "deleted" : "renamed");
        const std::wstring folder = m_dir.File(L"logs");
        const std::wstring moved = m_dir.File(L"logs-moved");
        Configure(0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamToDebugger);
        SetString(m_traceKey, L"TracePath", folder);
        CKvTrace trace(kTestTrace);
        trace.TraceW(KvBase::Info, L"before");
        ASSERT_EQ("before\r\n", Log(L"logs\\KvTestTrace.log"));
        if (gone == Gone::Deleted)
        {
            ASSERT_TRUE(DeleteFileW((folder + L"\\KvTestTrace.log").c_str()));
            ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
        }
        else
        {
            ASSERT_TRUE(MoveFileW(folder.c_str(), moved.c_str()));
        }
        TakeDebugOutput();
        trace.TraceW(KvBase::Info, L"after");
        EXPECT_EQ("after\r\n", Log(L"logs\\KvTestTrace.log"));
        EXPECT_EQ(TakeDebugOutput(), std::vector<std::string>{"after\r\n"});
        if (gone == Gone::Renamed)
        {
            EXPECT_EQ("before\r\n", Log(L"logs-moved\\KvTestTrace.log"));
            DeleteFileW((moved + L"\\KvTestTrace.log").c_str());
            RemoveDirectoryW(moved.c_str());
        }
        DeleteFileW((folder + L"\\KvTestTrace.log").c_str());
        RemoveDirectoryW(folder.c_str());
    }
}

// Break requests and the debugger sink.
std::vector<std::string> g_plainDebugOutput;

void WINAPI RecordOutputDebugStringA(LPCSTR text)
{
    g_plainDebugOutput.emplace_back(text);
}

void TraceBreakAndInfo(CKvTrace& trace)
{
    trace.TraceW(KvBase::Break, L"stop %d", 1);
    trace.TraceW(KvBase::Info, L"plain");
}

TEST_F(TraceTest, BreakLevelAlwaysReachesTheDebuggerWithANote)
{
    const std::string note = "W> A break is requested after last output, but ommitted in release.\n";
    KvTest::ScopedImportPatch patch(GetModuleHandleW(nullptr), "KERNEL32.dll", "OutputDebugStringA",
                                    reinterpret_cast<void*>(&RecordOutputDebugStringA));
    ASSERT_TRUE(patch.Active());

    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    g_plainDebugOutput.clear();
    {
        CKvTrace trace(kTestTrace);
        TraceBreakAndInfo(trace);
    }
    EXPECT_EQ(std::vector<std::string>({"stop 1\r\n", note}), g_plainDebugOutput);
    EXPECT_TRUE(TakeDebugOutput().empty()); // the debugger sink itself is off
    EXPECT_EQ("stop 1\r\nplain\r\n", Log());

    Configure(0xFFFFFFFF, KvBase::ParamToDebugger);
    g_plainDebugOutput.clear();
    {
        CKvTrace trace(kTestTrace);
        TraceBreakAndInfo(trace);
    }
    EXPECT_EQ(std::vector<std::string>({"stop 1\r\n", note}), g_plainDebugOutput);
    EXPECT_EQ(std::vector<std::string>({"stop 1\r\n", "plain\r\n"}), TakeDebugOutput());
}

TEST_F(TraceTest, DebuggerSinkUsesTheHostExport)
{
    Configure(0xFFFFFFFF, KvBase::ParamToDebugger | KvBase::ParamTime);
    CKvTrace trace(kTestTrace);
    trace.TraceW(KvBase::Warning, L"to debugger");
    std::vector<std::string> lines = TakeDebugOutput();
    ASSERT_EQ(1u, lines.size());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\d\\d:\\d\\d:\\d\\dW> to debugger\r\n"))) << lines[0];
    EXPECT_FALSE(FileExists(LogPath()));
    EXPECT_NE(reinterpret_cast<void*>(&OutputDebugStringA), reinterpret_cast<void*>(KvBase::DebugOutput()));
}

} // namespace

namespace
{

std::string ConsoleRow(HANDLE console, SHORT row, DWORD length)
{
    std::string text(length, '\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(console, text.data(), length, COORD{0, row}, &read);
    text.resize(read);
    return text;
}

// Detaches the test from the console it was started with (under ctest the
// standard handles are pipes), so the trace allocates one of its own; the
// standard handles are put back afterwards.
class ScopedDetachedConsole
{
  public:
    ScopedDetachedConsole()
    {
        for (int i = 0; i < 3; ++i)
            m_handles[i] = GetStdHandle(kStd[i]);
        FreeConsole();
    }
    ~ScopedDetachedConsole()
    {
        for (int i = 0; i < 3; ++i)
            SetStdHandle(kStd[i], m_handles[i]);
    }

  private:
    static constexpr DWORD kStd[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE m_handles[3] = {};
};

TEST_F(TraceTest, ConsoleSinkShowsTheLines)
{
    ScopedDetachedConsole detached;
    Configure(0xFFFFFFFF, KvBase::ParamToConsole | KvBase::ParamProcessThread);
    CKvTrace trace(kTestTrace);
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info)) << "no console, error " << GetLastError();
    wchar_t title[64] = {};
    GetConsoleTitleW(title, 64);
    EXPECT_STREQ(kTestTrace, title);
    SHORT row = info.dwCursorPosition.Y;
    trace.TraceW(KvBase::Warning, L"on the console");
    char ids[48];
    snprintf(ids, sizeof ids, "[%lX:%lX] W> on the console",
             static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<unsigned long>(GetCurrentThreadId()));
    EXPECT_EQ(ids, ConsoleRow(console, row, static_cast<DWORD>(strlen(ids))));

    // A load without the console bit lets the console go.
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    EXPECT_TRUE(trace.Reload());
    EXPECT_EQ(nullptr, GetConsoleWindow());
}

} // namespace

namespace
{

// Platform replacements that throw, standing in for any failure deep inside
// the implementation (allocation, conversion...).
LSTATUS WINAPI ThrowingRegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY)
{
    throw std::runtime_error("registry");
}

HANDLE WINAPI ThrowingCreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    throw std::runtime_error("file");
}

CKvTrace* ConstructTrace()
{
    return new CKvTrace(kTestTrace);
}

void UseTrace(CKvTrace& trace, bool& reloaded)
{
    trace.TraceW(KvBase::Info, L"lost %d", 1);
    trace.Trace(KvBase::Info, "lost %d", 2);
    trace.TraceDump(KvBase::Info, L"lost", "abcd", 4, 0);
    reloaded = trace.Reload();
}

TEST_F(TraceTest, ExceptionsNeverLeaveTheTrace)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamToDebugger);
    KvTest::ScopedImportPatch note(GetModuleHandleW(nullptr), "KERNEL32.dll", "OutputDebugStringA",
                                   reinterpret_cast<void*>(&RecordOutputDebugStringA));
    g_plainDebugOutput.clear();
    std::unique_ptr<CKvTrace> broken;
    {
        KvTest::ScopedImportPatch patch(GetModuleHandleW(nullptr), "ADVAPI32.dll", "RegOpenKeyExW",
                                        reinterpret_cast<void*>(&ThrowingRegOpenKeyExW));
        ASSERT_TRUE(patch.Active());
        EXPECT_NO_THROW(broken.reset(ConstructTrace()));
    }
    EXPECT_EQ(std::vector<std::string>({"Exception raised in CKvTrace::CKvTrace()\n"}), g_plainDebugOutput);
    // Without an implementation the trace is silent and never reloads.
    bool reloaded = true;
    EXPECT_NO_THROW(UseTrace(*broken, reloaded));
    EXPECT_FALSE(reloaded);
    EXPECT_FALSE(broken->IsEnabled());
    EXPECT_FALSE(broken->IsLevelEnabled(KvBase::Info));
    EXPECT_FALSE(broken->ShowTime());
    EXPECT_TRUE(TakeDebugOutput().empty());

    CKvTrace trace(kTestTrace);
    ASSERT_TRUE(trace.IsEnabled());
    {
        KvTest::ScopedImportPatch files(GetModuleHandleW(nullptr), "KERNEL32.dll", "CreateFileW",
                                        reinterpret_cast<void*>(&ThrowingCreateFileW));
        KvTest::ScopedImportPatch registry(GetModuleHandleW(nullptr), "ADVAPI32.dll", "RegOpenKeyExW",
                                           reinterpret_cast<void*>(&ThrowingRegOpenKeyExW));
        ASSERT_TRUE(files.Active());
        EXPECT_NO_THROW(UseTrace(trace, reloaded));
        EXPECT_FALSE(reloaded);
    }
    // The debugger sink comes first, so the lines reached it before the file threw.
    EXPECT_EQ(3u, TakeDebugOutput().size());
    // Lines the file could not take wait for the next one that can be written, in order.
    trace.TraceW(KvBase::Info, L"still working");
    EXPECT_EQ("lost 1\r\nlost 2\r\nlost\r\n 00: 61 62 63 64\r\n\r\nstill working\r\n", Log());
}

// Another party's oplock on the log: the tracing thread never waits for its break. The
// line waits in memory and reaches the file, in order, with the first line after the
// oplock is gone; the run's end writes what still waits.
TEST_F(TraceTest, HeldLogNeverHoldsTheTracingThread)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    auto trace = std::make_unique<CKvTrace>(kTestTrace);
    trace->TraceW(KvBase::Info, L"before");
    {
        COplockHolder holder(GetModuleHandleW(nullptr), L"KvTestTrace.log");
        ASSERT_TRUE(holder.Active());
        ULONGLONG elapsed = 0;
        EXPECT_TRUE(holder.ReturnsWhileHeld(
            [&] {
                trace->TraceW(KvBase::Info, L"while held");
                trace->TraceW(KvBase::Info, L"still held");
            },
            elapsed));
        EXPECT_LT(elapsed, 2 * kLogWaitBoundMs);
        EXPECT_GE(holder.Answered(), 2);
        EXPECT_EQ(holder.Waited(), 0);
        EXPECT_EQ("before\r\n", Log());
    }
    trace->TraceW(KvBase::Info, L"after");
    EXPECT_EQ("before\r\nwhile held\r\nstill held\r\nafter\r\n", Log());

    // Held to the end: the last lines go out when the trace ends, once the file is free.
    {
        COplockHolder holder(GetModuleHandleW(nullptr), L"KvTestTrace.log");
        trace->TraceW(KvBase::Info, L"last");
    }
    trace.reset();
    EXPECT_EQ("before\r\nwhile held\r\nstill held\r\nafter\r\nlast\r\n", Log());
}

// The start of a run (the log emptied, the run's header written) does not wait either.
TEST_F(TraceTest, HeldLogNeverHoldsTheStart)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    WriteWholeFile(LogPath(), "old line\r\n");
    COplockHolder holder(GetModuleHandleW(nullptr), L"KvTestTrace.log");
    ASSERT_TRUE(holder.Active());
    std::unique_ptr<CKvTrace> trace;
    ULONGLONG elapsed = 0;
    EXPECT_TRUE(holder.ReturnsWhileHeld([&] { trace = std::make_unique<CKvTrace>(kTestTrace); }, elapsed));
    EXPECT_LT(elapsed, kLogWaitBoundMs);
    EXPECT_GE(holder.Answered(), 1);
    EXPECT_EQ(holder.Waited(), 0);
}

struct SizeCase
{
    uint64_t fileSize;
    size_t bytes;
    uint64_t limit;
    KvBase::LogWrite plan;
};

TEST(LogSize, LimitIsKeptWithOneRolloverWhereTheNextLineWouldPassIt)
{
    using enum KvBase::LogWrite;
    const SizeCase cases[] = {
        {0, 10, 100, Append},
        {90, 10, 100, Append},
        {91, 10, 100, RollOverFirst},
        {100, 1, 100, RollOverFirst},
        {0, 500, 100, Append},
        {1, 500, 100, RollOverFirst},
        {10485759, 1, 10485760, Append},
        {10485760, 1, 10485760, RollOverFirst},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(KvBase::PlanLogWrite(c.fileSize, c.bytes, c.limit), c.plan)
            << c.fileSize << " + " << c.bytes << " under " << c.limit;

    EXPECT_EQ(KvBase::LogSizeLimit(std::nullopt), 10u * 1024 * 1024);
    EXPECT_EQ(KvBase::LogSizeLimit(0), 64u * 1024);
    EXPECT_EQ(KvBase::LogSizeLimit(65535), 64u * 1024);
    EXPECT_EQ(KvBase::LogSizeLimit(65537), 65537u);
    EXPECT_EQ(KvBase::LogSizeLimit(0xFFFFFFFF), 0xFFFFFFFFu);
}

struct RepeatStep
{
    const char* text;
    uint64_t now;
    bool write;
    uint32_t repeatsBefore;
};

TEST(LogRepeats, IdenticalLinesWithinTheWindowAreCountedNotWritten)
{
    const RepeatStep steps[] = {
        {"a", 1000, true, 0},  {"a", 1001, false, 0}, {"a", 2999, false, 0}, // within two seconds
        {"a", 3000, true, 2},                                                // the window is over
        {"a", 3500, false, 0}, {"b", 3600, true, 1},                         // another line
        {"a", 3700, true, 0},  {"b", 3800, true, 0},  {"b", 3801, false, 0}, {"b", 3802, false, 0},
    };
    KvBase::CRepeatCollapser collapser;
    for (const RepeatStep& step : steps)
    {
        const auto verdict = collapser.Offer(step.text, step.now);
        EXPECT_EQ(verdict.write, step.write) << step.text << " at " << step.now;
        EXPECT_EQ(verdict.repeatsBefore, step.repeatsBefore) << step.text << " at " << step.now;
    }
    EXPECT_EQ(collapser.TakeRepeats(), 2u);
    EXPECT_EQ(collapser.TakeRepeats(), 0u);
    EXPECT_EQ(KvBase::RepeatNote(7), "last line repeated 7 more times\r\n");
}

// Lines that cannot be written wait in order up to the room there is; past it they are
// counted, and the count follows them.
TEST(LogPending, LinesWaitUpToTheRoomAndTheRestAreCounted)
{
    KvBase::CPendingLines pending;
    EXPECT_TRUE(pending.Empty());
    const std::string half(KvBase::CPendingLines::kCapacity / 2, 'x');
    pending.Add(half + "\r\n");
    pending.Add("short\r\n");
    pending.Add(half + "\r\n"); // no room left
    pending.Add("a\r\nb\r\n");  // would fit, but comes after a lost line
    EXPECT_EQ(pending.Text(), half + "\r\nshort\r\n3 lines were lost while the log could not be written\r\n");
    pending.Clear();
    EXPECT_TRUE(pending.Empty());
    const std::string huge(KvBase::CPendingLines::kCapacity * 2, 'y');
    pending.Add(huge); // the first always waits, however long
    EXPECT_EQ(pending.Text(), huge);
}

TEST_F(TraceTest, LogPastItsLimitRollsOverToOneCopy)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    SetTraceValue(L"MaxLogSize", 1); // counts as the least, 64 KB
    CKvTrace trace(kTestTrace);
    const std::string text(1000, 'r');
    const std::wstring wide(text.begin(), text.end());
    // Each line differs from the one before, so none is collapsed.
    for (int i = 0; i < 200; ++i)
        trace.TraceW(KvBase::Info, L"%03d %s", i, wide.c_str());
    const std::string log = RawLog();
    const std::string old = ReadWholeFile(LogPath(L"KvTestTrace.log.old"));
    EXPECT_LE(log.size(), KvBase::kLeastLogSizeLimit);
    EXPECT_LE(old.size(), KvBase::kLeastLogSizeLimit);
    EXPECT_GT(old.size(), KvBase::kLeastLogSizeLimit - 1010);
    // 65 lines of 1006 bytes fill a file: the first two files' lines are gone, the copy
    // holds the third's, the log the rest.
    EXPECT_EQ(old.substr(0, 4), "130 ");
    EXPECT_EQ(log.substr(0, 4), "195 ");
    EXPECT_EQ(log.substr(log.size() - 8), "rrrrrr\r\n");
    EXPECT_NE(log.find("199 "), std::string::npos);
}

TEST_F(TraceTest, RepeatedLinesAreWrittenOnceWithTheirCount)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamTime | KvBase::ParamMilliseconds);
    CKvTrace trace(kTestTrace);
    for (int i = 0; i < 50; ++i)
        trace.TraceW(KvBase::Info, L"TaskbarCreated");
    trace.TraceW(KvBase::Info, L"done");
    const std::regex stamp("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d");
    EXPECT_EQ(std::regex_replace(Log(), stamp, ""),
              "TaskbarCreated\r\nlast line repeated 49 more times\r\ndone\r\n");
}

struct LongFormCase
{
    const wchar_t* path;
    const wchar_t* expected;
};

std::optional<std::wstring> KnownLongNames(const std::wstring& path)
{
    // What exists: C:\, C:\PROGRA~1 (C:\Program Files) and the file C:\PROGRA~1\A.LOG.
    if (_wcsicmp(path.c_str(), L"C:\\") == 0)
        return L"C:\\";
    if (_wcsicmp(path.c_str(), L"C:\\PROGRA~1") == 0 || _wcsicmp(path.c_str(), L"C:\\Program Files") == 0)
        return L"C:\\Program Files";
    if (_wcsicmp(path.c_str(), L"C:\\PROGRA~1\\A.LOG") == 0)
        return L"C:\\Program Files\\A.LOG";
    return std::nullopt;
}

TEST(LogClaim, LongFormComesFromTheFolderWhetherTheFileExistsOrNot)
{
    const LongFormCase cases[] = {
        {L"C:\\PROGRA~1\\A.LOG", L"C:\\Program Files\\A.LOG"},
        {L"C:\\PROGRA~1\\B.log", L"C:\\Program Files\\B.log"},
        {L"C:\\PROGRA~1\\NEW~1\\deeper\\B.log", L"C:\\Program Files\\NEW~1\\deeper\\B.log"},
        {L"C:\\Other\\B.log", L"C:\\Other\\B.log"},
        {L"D:\\x.log", L"D:\\x.log"},
        {L"\\\\server\\share\\x.log", L"\\\\server\\share\\x.log"},
    };
    for (const LongFormCase& c : cases)
        EXPECT_EQ(KvBase::LongForm(c.path, KnownLongNames), c.expected);
}

// A folder spelled with its short name: the claim is the same before the log exists and
// after, and the same as for the long spelling, so a second start sees the first's claim.
TEST(LogClaim, ShortFolderNamesDoNotChangeTheClaim)
{
    CTempFolder dir;
    const std::wstring longFolder = dir.File(L"a folder with a long name");
    ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
    wchar_t shortFolder[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(longFolder.c_str(), shortFolder, MAX_PATH), 0u);
    const std::wstring shortPath = std::wstring(shortFolder) + L"\\KvTrayNotify.log";
    const std::wstring longPath = longFolder + L"\\KvTrayNotify.log";
    ASSERT_NE(shortPath, longPath) << "the platform gives no short name";

    const std::wstring before = KvBase::LogClaimName(shortPath);
    EXPECT_EQ(before, KvBase::LogClaimName(longPath));
    WriteWholeFile(longPath, "now it exists\r\n");
    EXPECT_EQ(KvBase::LogClaimName(shortPath), before);
    EXPECT_EQ(KvBase::LogClaimName(longPath), before);
}

} // namespace
