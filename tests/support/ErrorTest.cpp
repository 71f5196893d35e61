// Error object and message lookup: properties, dump, the module table, and
// texts from the system and from the product message table stand-in.
#include "ErrorText.h"
#include "IatPatch.h"
#include "KvError.h"
#include "KvRegistry.h"
#include <gtest/gtest.h>

using KvBase::CKvError;

namespace
{

// The first lookup fixes the product language for the process; the test
// prefix has no product locale, so it is the fallback.
const LCID g_languageAtStart = KvBase::GetProductLanguageId();

std::wstring SystemText(uint32_t code, DWORD language)
{
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result = length ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    return result;
}

// What the system itself says in the product language (or its default),
// without the final line break.
std::wstring ExpectedSystemDescription(uint32_t code)
{
    std::wstring text = SystemText(code, KvBase::GetProductLanguageId());
    if (text.empty())
        text = SystemText(code, 0);
    size_t lastReturn = text.rfind(L'\r');
    return lastReturn == std::wstring::npos ? text : text.substr(0, lastReturn);
}

TEST(ErrorObject, PropertiesAndDumpInNameOrder)
{
    CKvError error(ERROR_ACCESS_DENIED, L"MainWnd.cpp", 42, L"CMainWnd::Create");
    EXPECT_EQ(5u, error.GetCode());
    std::wstring description = ExpectedSystemDescription(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(description.empty());
    EXPECT_EQ(description, error.GetDescription());
    std::wstring dump = L"Code: 0x00000005\r\nDescription: " + description +
                        L"\r\nFile: MainWnd.cpp\r\nFunction: CMainWnd::Create\r\nLine: 42\r\n";
    EXPECT_EQ(dump, error.GetDump());
    EXPECT_EQ(dump, error.GetDump()); // rebuilt without a line for itself
    EXPECT_EQ(dump, error.GetText());
}

TEST(ErrorObject, DebugInfoIsANulSeparatedList)
{
    CKvError error(0x80070005, L"a.cpp", 7, L"F");
    const wchar_t* info = error.GetDebugInfo();
    const std::wstring expected(L"File\0a.cpp\0Line\0"
                                L"7\0Function\0F\0",
                                29);
    EXPECT_EQ(expected, std::wstring(info, expected.size()));
    EXPECT_EQ(L'\0', info[expected.size()]); // the list ends with an empty string
    EXPECT_STREQ(L"File", info);
    EXPECT_EQ(info, error.GetDebugInfo()); // built once
    std::wstring dump = error.GetDump();
    EXPECT_EQ(dump.size(), wcslen(error.GetDump())); // the dump stays one C string
    EXPECT_NE(std::wstring::npos, dump.find(L"\r\nDebugInfo: File a.cpp Line 7 Function F\r\nDescription: "));
    EXPECT_NE(std::wstring::npos, dump.find(L"\r\nLine: 7\r\n"));
}

TEST(ErrorObject, OptionalFactsAreLeftOut)
{
    CKvError error(ERROR_FILE_NOT_FOUND, nullptr, 0, nullptr);
    EXPECT_EQ(L"Code: 0x00000002\r\nDescription: " + ExpectedSystemDescription(ERROR_FILE_NOT_FOUND) +
                  L"\r\n",
              error.GetDump());
    EXPECT_EQ(std::wstring(L""), error.GetDebugInfo());
    CKvError negative(0x80004005, L"f", -3, L"g");
    EXPECT_NE(std::wstring::npos, std::wstring(negative.GetDump()).find(L"\r\nLine: -3\r\n"));
}

TEST(ErrorObject, NamesIgnoreCase)
{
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
        CKvError copy = error;
        error.AddProperty(L"Later", L"only in the original");
        EXPECT_EQ(std::wstring::npos, std::wstring(copy.GetDump()).find(L"Later"));
        EXPECT_EQ(
            L"TrayIcon.cpp",
            std::wstring(error.GetDump()).substr(std::wstring(error.GetDump()).find(L"File: ") + 6, 12));
    }
}

TEST(ErrorObject, AllOnesCodeDescribesTheLastError)
{
    SetLastError(ERROR_ACCESS_DENIED);
    CKvError error(0xFFFFFFFF, nullptr, 0, nullptr);
    EXPECT_EQ(0xFFFFFFFFu, error.GetCode());
    EXPECT_EQ(ExpectedSystemDescription(ERROR_ACCESS_DENIED), error.GetDescription());
    EXPECT_NE(std::wstring::npos, std::wstring(error.GetDump()).find(L"Code: 0xFFFFFFFF\r\n"));
}

TEST(ErrorDescription, SystemCodesMatchTheSystemTable)
{
    const uint32_t codes[] = {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY, 0x80070005u,
                              ERROR_CLASS_ALREADY_EXISTS};
    for (uint32_t code : codes)
    {
        std::wstring expected = ExpectedSystemDescription(code);
        if (expected.empty())
            expected = KvBase::CodeFallbackText(code);
        EXPECT_EQ(expected, KvBase::GetErrorDescription(code)) << std::hex << code;
    }
    EXPECT_EQ(L"0x2000FFFF (536936447)", KvBase::GetErrorDescription(0x2000FFFF));
}

std::vector<std::pair<std::wstring, DWORD>> g_loads;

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

TEST(ErrorDescription, ModuleTableRowsAreLoadedAsDataFiles)
{
    KvTest::ScopedImportPatch patch(GetModuleHandleW(nullptr), "KERNEL32.dll", "LoadLibraryExW",
                                    reinterpret_cast<void*>(&RefuseLoadLibraryExW));
    ASSERT_TRUE(patch.Active());
    const std::pair<uint32_t, const wchar_t*> cases[] = {
        {0xC6000001, L"KvError.dll"},
        {0x80005000, L"ActiveDS.dll"},
        {0x00005123, L"ActiveDS.dll"},
        {0xC0020001, L"NtDll.dll"},
        {0x80041001, L"wbem\\wmiutils.dll"},
        {0x80044031, L"wbem\\wmiutils.dll"},
        {0x80041000, nullptr},
        {ERROR_ACCESS_DENIED, nullptr},
    };
    for (const auto& [code, module] : cases)
    {
        g_loads.clear();
        std::wstring description = DescribeWithoutModules(code);
        if (module)
        {
            ASSERT_EQ(1u, g_loads.size()) << std::hex << code;
            EXPECT_EQ(module, g_loads[0].first);
            EXPECT_EQ(static_cast<DWORD>(LOAD_LIBRARY_AS_DATAFILE), g_loads[0].second);
        }
        else
            EXPECT_TRUE(g_loads.empty()) << std::hex << code;
        // A module that cannot be loaded leaves the system table.
        std::wstring expected = ExpectedSystemDescription(code);
        EXPECT_EQ(expected.empty() ? KvBase::CodeFallbackText(code) : expected, description)
            << std::hex << code;
    }
}

TEST(ErrorDescription, ProductMessageTable)
{
    ASSERT_EQ(1049u, g_languageAtStart);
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
