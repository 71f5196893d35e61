// The registry scope every test changes the registry through: what a test changed
// goes back at its end, and what a killed run left behind goes at the next scope of
// any test. The killed run is killed_run.exe, which dies holding its scope.
#include "ChildProcess.h"
#include "RegistryScope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

using KvTest::CRegistryScope;

constexpr wchar_t kOuter[] = L"SOFTWARE\\KvTestScopeProbe";
constexpr wchar_t kKey[] = L"SOFTWARE\\KvTestScopeProbe\\Inner\\Trace";
constexpr wchar_t kElsewhere[] = L"SOFTWARE\\KvTestScopeElsewhere";

// The helpers work in the scope's default view, the 64-bit one, unless told otherwise.
constexpr REGSAM kView = CRegistryScope::kDefaultView;

bool KeyExists(const std::wstring& path, REGSAM view = kView)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::optional<DWORD> Number(const std::wstring& path, const wchar_t* name, REGSAM view = kView)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const DWORD flags =
        RRF_RT_REG_DWORD | (view == KEY_WOW64_32KEY ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, flags, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void SetNumber(const std::wstring& path, const wchar_t* name, DWORD value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | kView, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

void RemoveProbe()
{
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        for (const wchar_t* path : {kOuter, kElsewhere})
        {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS)
            {
                RegDeleteTreeW(key, nullptr);
                RegCloseKey(key);
            }
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, view, 0);
        }
}

// Runs killed_run.exe with `arguments` and checks it died as planned.
void RunKilled(const std::wstring& arguments)
{
    const KvTest::ProcessResult run = KvTest::RunProcess(L"killed_run.exe " + arguments, {}, 30000);
    ASSERT_EQ(9u, run.exitCode) << run.output << run.errors;
}

class RegistryScope : public ::testing::Test
{
  protected:
    void SetUp() override { RemoveProbe(); }
    void TearDown() override { RemoveProbe(); }
};

TEST_F(RegistryScope, AKeyAKilledRunCreatedGoesWithItsParentsAtTheNextScope)
{
    RunKilled(std::wstring(L"key ") + kKey);
    ASSERT_EQ(std::optional<DWORD>(2), Number(kKey, L"EnableMask")) << "the killed run left its key";

    CRegistryScope elsewhere(kElsewhere);
    EXPECT_FALSE(KeyExists(kOuter)) << "the leftover, and the parents it needed, are gone";
}

TEST_F(RegistryScope, AKeyThatWasThereComesBackAsItWasFound)
{
    for (const wchar_t* mode : {L"key ", L"empty "})
    {
        RemoveProbe();
        SetNumber(kKey, L"EnableMask", 7);
        RunKilled(mode + std::wstring(kKey));
        ASSERT_EQ(std::optional<DWORD>(2), Number(kKey, L"EnableMask")) << mode;

        {
            CRegistryScope next(kKey);
            EXPECT_TRUE(next.Existed()) << mode;
            EXPECT_EQ(std::optional<DWORD>(7), Number(kKey, L"EnableMask")) << mode;
            EXPECT_EQ(std::nullopt, Number(kKey, L"ParamsMask")) << mode;
            EXPECT_FALSE(KeyExists(std::wstring(kKey) + L"\\Added")) << mode;
            next.SetDword(L"EnableMask", 9);
            next.SetDword(L"ParamsMask", 9);
        }
        EXPECT_EQ(std::optional<DWORD>(7), Number(kKey, L"EnableMask")) << mode;
        EXPECT_EQ(std::nullopt, Number(kKey, L"ParamsMask")) << mode;
    }
}

TEST_F(RegistryScope, OneValueComesBackOrGoesAgain)
{
    SetNumber(kKey, L"Kept", 3);
    RunKilled(std::wstring(L"value ") + kKey + L" Kept");
    RunKilled(std::wstring(L"value ") + kKey + L" New");
    ASSERT_EQ(std::optional<DWORD>(5), Number(kKey, L"New"));

    CRegistryScope kept(kKey, std::wstring(L"Kept"));
    EXPECT_TRUE(kept.Existed());
    EXPECT_EQ(std::optional<DWORD>(3), Number(kKey, L"Kept"));
    EXPECT_EQ(std::nullopt, Number(kKey, L"New"));
}

TEST_F(RegistryScope, NestedScopesOnOnePlaceEachPutBackWhatTheyFound)
{
    SetNumber(kKey, L"EnableMask", 1);
    {
        CRegistryScope outer(kKey, std::wstring(L"EnableMask"));
        outer.SetDword(2u);
        {
            CRegistryScope inner(kKey, std::wstring(L"EnableMask"));
            inner.SetDword(3u);
            CRegistryScope whole(kOuter, CRegistryScope::Start::Empty);
            EXPECT_FALSE(KeyExists(kOuter));
        }
        EXPECT_EQ(std::optional<DWORD>(2), Number(kKey, L"EnableMask"));
    }
    EXPECT_EQ(std::optional<DWORD>(1), Number(kKey, L"EnableMask"));
}

} // namespace

// Under WoW64 HKLM\SOFTWARE has a second view for 32-bit programs (WOW6432Node). A scope
// in that view changes and puts back that view only; the 64-bit one, where scopes work
// by default and keep their copies, stays as it was. The x86 build runs this as a 32-bit
// process, the x64 build as a 64-bit one.
TEST_F(RegistryScope, AScopeInThe32BitViewLeavesThe64BitViewAlone)
{
    SetNumber(kKey, L"EnableMask", 1);
    {
        CRegistryScope wow32(kKey, std::wstring(L"EnableMask"), KEY_WOW64_32KEY);
        ASSERT_EQ(ERROR_SUCCESS, wow32.SetDword(2));
        EXPECT_EQ(std::optional<DWORD>(2), Number(kKey, L"EnableMask", KEY_WOW64_32KEY));
        EXPECT_EQ(std::optional<DWORD>(1), Number(kKey, L"EnableMask")) << "the 64-bit view changed too";
    }
    EXPECT_FALSE(KeyExists(kOuter, KEY_WOW64_32KEY)) << "the 32-bit view's key, with its parents, is gone";
    EXPECT_EQ(std::optional<DWORD>(1), Number(kKey, L"EnableMask"));
}
