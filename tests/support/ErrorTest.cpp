// Error object and message lookup: properties, dump, the module table, and
// texts from the system and from the product message table stand-in.
#include "ErrorText.h"
#include "IatPatch.h"
#include "KvError.h"
#include "KvRegistry.h"
#include "ProductLocale.h"
#include <gtest/gtest.h>

using KvBase::CKvError;

namespace
{

// The first lookup fixes the product language for the process; the test
// prefix has no product locale, so it is the fallback.
const LCID g_languageAtStart = KvBase::GetProductLanguageId();

// What the system itself says about `code` in `language`, without its line end; empty
// when it has nothing to say.
std::wstring SystemText(uint32_t code, DWORD language)
{
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW allocate the text itself and store its
    // pointer through the address passed, hence the cast. The pointer starts null so the LocalFree
    // below has a defined argument when nothing was allocated.
    wchar_t* text = nullptr;
    // The length counts characters without the terminator; zero means the system has no text for
    // this code in that language.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A zero length yields the empty string, which ShowsTheSystemText never accepts as a match.
    std::wstring result = length ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    // System texts end in CR LF; trailing CR and LF are stripped in any order so the result
    // compares with descriptions that drop the line end.
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r'))
        result.pop_back();
    return result;
}

// A caller is shown the system's own text for a system code: in the product language
// (Russian in the test prefix) where the system has it, otherwise in the system's
// default language; always without the line end.
::testing::AssertionResult ShowsTheSystemText(uint32_t code, const std::wstring& shown)
{
    // 1049 is the Russian language id that the test prefix falls back to as the product language;
    // 0 lets FormatMessageW run its default language search.
    const std::wstring russian = SystemText(code, 1049);
    const std::wstring systemDefault = SystemText(code, 0);
    // An empty shown text never passes, even when both system texts are empty, so a code the
    // system does not know cannot pass by accident.
    if (!shown.empty() && (shown == russian || shown == systemDefault))
        return ::testing::AssertionSuccess();
    // The failure message prints the code in hex and both candidate texts, so a mismatch shows
    // which language was picked.
    return ::testing::AssertionFailure()
           << std::hex << code << " shows \"" << ::testing::PrintToString(shown) << "\"; the system says \""
           << ::testing::PrintToString(russian) << "\" in Russian, \""
           << ::testing::PrintToString(systemDefault) << "\" by default";
}

// Entries appear as "Name: value" ended by CR LF in name order: Code, Description, File, Function,
// Line. Code 5 is written as eight hex digits, 0x00000005.
TEST(ErrorObject, PropertiesAndDumpInNameOrder)
{
    CKvError error(ERROR_ACCESS_DENIED, L"MainWnd.cpp", 42, L"CMainWnd::Create");
    EXPECT_EQ(5u, error.GetCode());
    const std::wstring description = error.GetDescription();
    EXPECT_TRUE(ShowsTheSystemText(ERROR_ACCESS_DENIED, description));
    std::wstring dump = L"Code: 0x00000005\r\nDescription: " + description +
                        L"\r\nFile: MainWnd.cpp\r\nFunction: CMainWnd::Create\r\nLine: 42\r\n";
    EXPECT_EQ(dump, error.GetDump());
    EXPECT_EQ(dump, error.GetDump()); // rebuilt without a line for itself
    // GetText gives the same text as the dump.
    EXPECT_EQ(dump, error.GetText());
}

TEST(ErrorObject, DebugInfoIsANulSeparatedList)
{
    // 0x80070005 is the HRESULT form of access denied and is kept as given, not reduced to 5.
    CKvError error(0x80070005, L"a.cpp", 7, L"F");
    const wchar_t* info = error.GetDebugInfo();
    // The length 29 is given explicitly because the embedded NULs would stop a C-string
    // construction at "File": 5 + 6 + 5 + 2 + 9 + 2 units.
    const std::wstring expected(L"File\0a.cpp\0Line\0"
                                L"7\0Function\0F\0",
                                29);
    EXPECT_EQ(expected, std::wstring(info, expected.size()));
    EXPECT_EQ(L'\0', info[expected.size()]); // the list ends with an empty string
    // Read as a plain C string, the list stops after its first entry.
    EXPECT_STREQ(L"File", info);
    EXPECT_EQ(info, error.GetDebugInfo()); // built once
    // The dump gains a DebugInfo entry with the NULs turned into spaces, sorted by name between
    // Code and Description.
    std::wstring dump = error.GetDump();
    // wcslen matching the size proves no NUL from the debug info leaked into the dump.
    EXPECT_EQ(dump.size(), wcslen(error.GetDump())); // the dump stays one C string
    EXPECT_NE(std::wstring::npos, dump.find(L"\r\nDebugInfo: File a.cpp Line 7 Function F\r\nDescription: "));
    EXPECT_NE(std::wstring::npos, dump.find(L"\r\nLine: 7\r\n"));
}

TEST(ErrorObject, OptionalFactsAreLeftOut)
{
    CKvError error(ERROR_FILE_NOT_FOUND, nullptr, 0, nullptr);
    EXPECT_TRUE(ShowsTheSystemText(ERROR_FILE_NOT_FOUND, error.GetDescription()));
    EXPECT_EQ(L"Code: 0x00000002\r\nDescription: " + std::wstring(error.GetDescription()) + L"\r\n",
              error.GetDump());
    EXPECT_EQ(std::wstring(L""), error.GetDebugInfo());
    CKvError negative(0x80004005, L"f", -3, L"g");
    EXPECT_NE(std::wstring::npos, std::wstring(negative.GetDump()).find(L"\r\nLine: -3\r\n"));
}

TEST(ErrorObject, NamesIgnoreCase)
{
    // Properties whose names differ only in case from Code and Description do not replace the
    // constructor's values; a new name is added to the dump.
    CKvError error(0xA0000001, nullptr, 0, nullptr);
    error.AddProperty(L"code", L"0x00000009");
    error.AddProperty(L"DESCRIPTION", L"other");
    error.AddProperty(L"extra", L"x");
    EXPECT_EQ(0xA0000001u, error.GetCode());
    std::wstring dump = error.GetDump();
    EXPECT_EQ(0u, dump.find(L"Code: 0xA0000001\r\nDescription: "));
    EXPECT_EQ(std::wstring::npos, dump.find(L"other"));
    EXPECT_NE(std::wstring::npos, dump.find(L"\r\nextra: x\r\n"));
}

void ThrowAccessDenied()
{
    KvBase::ThrowKvError(ERROR_ACCESS_DENIED, L"TrayIcon.cpp", 9, L"CTrayIcon::Initialize");
}

TEST(ErrorObject, ThrownByValueAndCaughtAsEitherType)
{
    try
    {
        ThrowAccessDenied();
        FAIL() << "nothing thrown";
    }
    catch (KvBase::IKvErrorW& error)
    {
        EXPECT_EQ(5u, error.GetCode());
        EXPECT_NE(std::wstring::npos, std::wstring(error.GetDump()).find(L"Function: CTrayIcon::Initialize"));
    }
    try
    {
        ThrowAccessDenied();
    }
    catch (CKvError& error)
    {
        // The copy keeps its own property list, so a property added to the original afterwards
        // does not show in the copy's dump.
        CKvError copy = error;
        error.AddProperty(L"Later", L"only in the original");
        EXPECT_EQ(std::wstring::npos, std::wstring(copy.GetDump()).find(L"Later"));
        // Offset 6 skips "File: " and 12 is the length of "TrayIcon.cpp".
        EXPECT_EQ(
            L"TrayIcon.cpp",
            std::wstring(error.GetDump()).substr(std::wstring(error.GetDump()).find(L"File: ") + 6, 12));
    }
}

// RaiseKvError records its own call site, so raised from inside this static member the error names
// this file, CRaiser::Raise and this line.
struct CRaiser
{
    [[noreturn]] static void Raise(uint32_t code) { KvBase::RaiseKvError(code); }
};
// __LINE__ minus 2 is the line of Raise two lines above; moving either line apart breaks the test.
constexpr int kRaiseLine = __LINE__ - 2; // the line of Raise's call

TEST(ErrorObject, RaisedErrorsNameTheirFileLineAndFunction)
{
    try
    {
        CRaiser::Raise(ERROR_ACCESS_DENIED);
        FAIL() << "nothing thrown";
    }
    catch (CKvError& error)
    {
        EXPECT_EQ(5u, error.GetCode());
        const std::wstring dump = error.GetDump();
        // Only the file name is shown, without its directory.
        EXPECT_NE(std::wstring::npos, dump.find(L"\r\nFile: ErrorTest.cpp\r\n")) << dump;
        EXPECT_NE(std::wstring::npos, dump.find(L"\r\nFunction: CRaiser::Raise\r\n")) << dump;
        EXPECT_NE(std::wstring::npos, dump.find(L"\r\nLine: " + std::to_wstring(kRaiseLine) + L"\r\n"))
            << dump;
    }
}

// SiteOf keeps the file name after the last slash or backslash. It reduces the signature to its
// qualified name, dropping the return type, calling convention, parameters and the
// anonymous-namespace prefix, while named namespaces stay.
TEST(ErrorObject, SitesOfEveryCompilersSpelling)
{
    struct Case
    {
        const char* file;
        const char* function;
        const wchar_t* sourceFile;
        const wchar_t* functionName;
    };
    const Case cases[] = {
        {"/build/Install/Client/KvTrayNotify/MainWnd.cpp",
         "void CMainWnd::Create(OperationCode, bool, int32_t, bool)", L"MainWnd.cpp", L"CMainWnd::Create"},
        {"C:\\src\\Install\\Client\\KvTrayNotify\\TrayIcon.cpp",
         "void __cdecl CTrayIcon::Initialize(struct HWND__ *)", L"TrayIcon.cpp", L"CTrayIcon::Initialize"},
        {"Entry.cpp", "int {anonymous}::RunInstance(HINSTANCE)", L"Entry.cpp", L"RunInstance"},
        {"a.cpp", "const wchar_t* KvBase::CKvError::GetDump()", L"a.cpp", L"KvBase::CKvError::GetDump"},
    };
    for (const Case& c : cases)
    {
        const KvBase::ErrorSite site = KvBase::SiteOf(c.file, 12, c.function);
        EXPECT_EQ(c.sourceFile, site.sourceFile) << c.file;
        // The line passes through unchanged.
        EXPECT_EQ(12, site.line);
        EXPECT_EQ(c.functionName, site.functionName) << c.function;
    }
}

// Code 0xFFFFFFFF takes its description from the last error at construction, while GetCode still
// returns all ones.
TEST(ErrorObject, AllOnesCodeDescribesTheLastError)
{
    // The last error is set directly before construction, since any call in between could change
    // it.
    SetLastError(ERROR_ACCESS_DENIED);
    CKvError error(0xFFFFFFFF, nullptr, 0, nullptr);
    EXPECT_EQ(0xFFFFFFFFu, error.GetCode());
    EXPECT_TRUE(ShowsTheSystemText(ERROR_ACCESS_DENIED, error.GetDescription()));
    EXPECT_NE(std::wstring::npos, std::wstring(error.GetDump()).find(L"Code: 0xFFFFFFFF\r\n"));
}

TEST(ErrorDescription, SystemCodesShowTheSystemsTextAndOthersTheCode)
{
    for (uint32_t code :
         {uint32_t{ERROR_ACCESS_DENIED}, uint32_t{ERROR_FILE_NOT_FOUND}, uint32_t{ERROR_NOT_ENOUGH_MEMORY},
          0x80070005u, uint32_t{ERROR_CLASS_ALREADY_EXISTS}})
        EXPECT_TRUE(ShowsTheSystemText(code, KvBase::GetErrorDescription(code)));
    // A code the system does not know is shown as eight hex digits with its decimal value in
    // parentheses: 0x2000FFFF is 536936447.
    EXPECT_EQ(L"0x2000FFFF (536936447)", KvBase::GetErrorDescription(0x2000FFFF));
}

// Every LoadLibraryExW call the library makes while patched, with the name and flags it passed.
std::vector<std::pair<std::wstring, DWORD>> g_loads;

// Records the call and fails with ERROR_MOD_NOT_FOUND, so the lookup has to go on without the
// module.
HMODULE WINAPI RefuseLoadLibraryExW(LPCWSTR name, HANDLE, DWORD flags)
{
    g_loads.emplace_back(name, flags);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

std::wstring DescribeWithoutModules(uint32_t code)
{
    return KvBase::GetErrorDescription(code);
}

// Some code ranges are looked up in a module's message table; the patch shows which module is
// asked for each code, and how, without loading any.
TEST(ErrorDescription, ModuleTableRowsAreLoadedAsDataFiles)
{
    // The patch is on this executable's import table, so only calls made through it are
    // redirected.
    KvTest::ScopedImportPatch patch(GetModuleHandleW(nullptr), "KERNEL32.dll", "LoadLibraryExW",
                                    reinterpret_cast<void*>(&RefuseLoadLibraryExW));
    ASSERT_TRUE(patch.Active());
    // A module that cannot be loaded leaves the system table, which knows none of the
    // module codes: the caller is shown the code.
    struct Case
    {
        uint32_t code;
        const wchar_t* module;
        const wchar_t* shown; // null: the system's text
    };
    const Case cases[] = {
        {0xC6000001, L"KvError.dll", L"0xC6000001 (3321888769)"},
        {0x80005000, L"ActiveDS.dll", L"0x80005000 (2147504128)"},
        {0x00005123, L"ActiveDS.dll", L"0x00005123 (20771)"},
        {0xC0020001, L"NtDll.dll", L"0xC0020001 (3221356545)"},
        {0x80041001, L"wbem\\wmiutils.dll", L"0x80041001 (2147749889)"},
        {0x80044031, L"wbem\\wmiutils.dll", L"0x80044031 (2147762225)"},
        {0x80041000, nullptr, L"0x80041000 (2147749888)"},
        {ERROR_ACCESS_DENIED, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        // Cleared for each code so the size check counts only that code's loads.
        g_loads.clear();
        const std::wstring description = DescribeWithoutModules(c.code);
        if (c.module)
        {
            ASSERT_EQ(1u, g_loads.size()) << std::hex << c.code;
            EXPECT_EQ(c.module, g_loads[0].first);
            // Loaded as a data file: the message resources are read without running module code.
            EXPECT_EQ(static_cast<DWORD>(LOAD_LIBRARY_AS_DATAFILE), g_loads[0].second);
        }
        else
            EXPECT_TRUE(g_loads.empty()) << std::hex << c.code;
        if (c.shown)
            EXPECT_EQ(c.shown, description) << std::hex << c.code;
        else
            EXPECT_TRUE(ShowsTheSystemText(c.code, description));
    }
}

TEST(ErrorDescription, ProductMessageTable)
{
    // The language fixed at the process's first lookup must be Russian for the expected texts
    // below.
    ASSERT_EQ(1049u, g_languageAtStart);
    // Loaded only to check that the table module sits beside the test, then freed straight away.
    HMODULE table = LoadLibraryExW(L"KvError.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, table) << "KvError.dll belongs beside the test";
    FreeLibrary(table);
    const std::pair<uint32_t, const wchar_t*> cases[] = {
        {0xC6000001, L"Сбой компонента Korvessa."},
        {0xC6000002, L"Не удалось открыть в сейчас."}, // both inserts and their spaces removed
        {0xC6000003, L"Only this language."},          // no Russian text: the default language search
        {0xC6000009, L"0xC6000009 (3321888777)"},      // the table has no text: the system is not asked
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(text, KvBase::GetErrorDescription(code)) << std::hex << code;
    CKvError error(0xC6000001, nullptr, 0, nullptr);
    EXPECT_STREQ(L"Сбой компонента Korvessa.", error.GetDescription());
}

} // namespace
