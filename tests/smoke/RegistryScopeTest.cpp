// The registry scope every test changes the registry through: what a test changed
// goes back at its end, and what a killed run left behind goes at the next start.
// A run is "killed" here by never destroying its scope.
#include "RegistryScope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

using KvTest::CRegistryScope;

constexpr wchar_t kOuter[] = L"SOFTWARE\\KvTestScopeProbe";
constexpr wchar_t kKey[] = L"SOFTWARE\\KvTestScopeProbe\\Inner\\Trace";

bool KeyExists(const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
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

void RemoveProbe()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kOuter);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kOuter);
}

class RegistryScope : public ::testing::Test
{
  protected:
    void SetUp() override { RemoveProbe(); }
    void TearDown() override { RemoveProbe(); }
};

TEST_F(RegistryScope, AKeyAKilledRunCreatedIsGoneAtTheNextStartWithItsParents)
{
    auto* killed = new CRegistryScope(kKey);
    killed->SetDword(L"EnableMask", 2);
    ASSERT_TRUE(KeyExists(kKey));
    // `killed` is never destroyed: its run ended without cleaning up.

    {
        CRegistryScope next(kKey);
        EXPECT_FALSE(next.Existed());
        EXPECT_FALSE(KeyExists(kOuter)) << "the leftover, and the parents it needed, are gone";
        next.SetDword(L"EnableMask", 4);
    }
    EXPECT_FALSE(KeyExists(kOuter));
    EXPECT_FALSE(KeyExists(L"SOFTWARE\\KvTest\\Saved\\SOFTWARE/KvTestScopeProbe/Inner/Trace"))
        << "no copy stays behind";
}

TEST_F(RegistryScope, AKeyThatWasThereComesBackAsItWasFound)
{
    {
        CRegistryScope setup(kOuter);
    }
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    const DWORD found = 7;
    RegSetValueExW(key, L"EnableMask", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&found), sizeof(found));
    RegCloseKey(key);

    for (CRegistryScope::Start start : {CRegistryScope::Start::AsFound, CRegistryScope::Start::Empty})
    {
        auto* killed = new CRegistryScope(kKey, start);
        EXPECT_TRUE(killed->Existed());
        EXPECT_EQ(start == CRegistryScope::Start::Empty, !KeyExists(kKey));
        killed->SetDword(L"EnableMask", 2);
        killed->SetDword(L"ParamsMask", 1);
        const std::wstring added = std::wstring(kKey) + L"\\Added";
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, added.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        RegCloseKey(key);

        {
            CRegistryScope next(kKey);
            EXPECT_TRUE(next.Existed());
            EXPECT_EQ(std::optional<DWORD>(7), Number(kKey, L"EnableMask"));
            EXPECT_EQ(std::nullopt, Number(kKey, L"ParamsMask"));
            EXPECT_FALSE(KeyExists(added.c_str()));
            next.SetDword(L"EnableMask", 9);
        }
        EXPECT_EQ(std::optional<DWORD>(7), Number(kKey, L"EnableMask"));
    }
}

TEST_F(RegistryScope, OneValueComesBackOrGoesAgain)
{
    {
        CRegistryScope key(kKey);
    }
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    const DWORD found = 3;
    RegSetValueExW(key, L"Kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&found), sizeof(found));
    RegCloseKey(key);

    auto* killedKept = new CRegistryScope(kKey, std::wstring(L"Kept"));
    killedKept->SetDword(5u);
    auto* killedNew = new CRegistryScope(kKey, std::wstring(L"New"));
    killedNew->SetDword(5u);
    {
        CRegistryScope kept(kKey, std::wstring(L"Kept"));
        CRegistryScope added(kKey, std::wstring(L"New"));
        EXPECT_TRUE(kept.Existed());
        EXPECT_FALSE(added.Existed());
        EXPECT_EQ(std::optional<DWORD>(3), Number(kKey, L"Kept"));
        EXPECT_EQ(std::nullopt, Number(kKey, L"New"));
        kept.Delete();
        added.SetDword(6u);
    }
    EXPECT_EQ(std::optional<DWORD>(3), Number(kKey, L"Kept"));
    EXPECT_EQ(std::nullopt, Number(kKey, L"New"));
}

} // namespace
