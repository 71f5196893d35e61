// The libraries the notifier loads at their first call: the first call must work
// like every later one, and the libraries come from the system folder.
#include "DateTime.h"
#include "LibrarySearch.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <cwctype>
#include <string>

namespace
{

std::wstring LowerCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring ModulePath(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return LowerCase(path);
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return LowerCase(folder) + L"\\";
}

} // namespace

// The restart time of a notice is the first date the process formats. A date
// handed through the delay-load thunk in a floating-point register arrived as
// garbage ("12:00:00 AM") on that first call.
TEST(DelayLoad, FirstTimeOfDayIsFormattedLikeEveryLaterOne)
{
    ASSERT_EQ(GetModuleHandleW(L"oleaut32.dll"), nullptr) << "oleaut32 was loaded before the first call";
    const CDateTime afternoon(45356.0 + (14 * 3600 + 7 * 60 + 9) / 86400.0); // 5 March 2024 14:07:09
    const std::wstring first = afternoon.TimeOfDayText();
    ASSERT_NE(GetModuleHandleW(L"oleaut32.dll"), nullptr);
    EXPECT_EQ(first, afternoon.TimeOfDayText());
    EXPECT_NE(first.find(L"07:09"), std::wstring::npos) << first;
}

// The x86 thunk saves ECX and EDX and leaves the stack, where every argument of a
// Windows function is, as it was: a function taking a double gets it on its first call
// through the thunk as well. Each import has a thunk of its own, so these are first
// calls even after oleaut32 was loaded above.
TEST(DelayLoad, FirstCallsThroughTheX86ThunkKeepEveryArgument)
{
#ifdef _WIN64
    GTEST_SKIP() << "x64: the thunk keeps only the integer argument registers; functions taking "
                    "a double are resolved with GetProcAddress (DateTime.cpp)";
#else
    const DATE afternoon = 45356.0 + (14 * 3600 + 7 * 60 + 9) / 86400.0; // 5 March 2024 14:07:09
    BSTR time = nullptr;
    ASSERT_EQ(VarBstrFromDate(afternoon, 1033, VAR_TIMEVALUEONLY, &time), S_OK);
    ASSERT_NE(time, nullptr);
    EXPECT_NE(std::wstring(time).find(L"07:09"), std::wstring::npos) << time;
    SysFreeString(time);

    double rounded = 0;
    ASSERT_EQ(VarR8Round(2.71828, 3, &rounded), S_OK);
    EXPECT_DOUBLE_EQ(rounded, 2.718);
    LONG whole = 0;
    ASSERT_EQ(VarI4FromR8(-1234.75, &whole), S_OK);
    EXPECT_EQ(whole, -1235);
#endif
}

TEST(DelayLoad, SystemLibrariesComeFromTheSystemFolder)
{
    RestrictLibrarySearch();
    DelayLoadInfo info{};
    info.cb = sizeof(info);
    info.szDll = "wtsapi32.dll";
    auto module = reinterpret_cast<HMODULE>(LoadDelayedLibrary(dliNotePreLoadLibrary, &info));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ModulePath(module), SystemFolder() + L"wtsapi32.dll");
    FreeLibrary(module);
}

TEST(DelayLoad, CommonControlsAndOtherNotificationsAreLeftToTheLoader)
{
    DelayLoadInfo info{};
    info.cb = sizeof(info);
    info.szDll = "COMCTL32.dll";
    EXPECT_EQ(LoadDelayedLibrary(dliNotePreLoadLibrary, &info), nullptr);
    info.szDll = "wtsapi32.dll";
    EXPECT_EQ(LoadDelayedLibrary(dliNotePreGetProcAddress, &info), nullptr);
    EXPECT_EQ(LoadDelayedLibrary(dliStartProcessing, &info), nullptr);
}
