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

bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::optional<DWORD> Number(const std::wstring& path, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void SetNumber(const std::wstring& path, const wchar_t* name, DWORD value)
{
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, REG_DWORD, &value, sizeof(value));
}

void RemoveProbe()
{
    for (const wchar_t* key : {kOuter, kElsewhere})
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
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
