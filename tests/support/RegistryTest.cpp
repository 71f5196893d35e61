// Registry key object and the product locale, against Wine's real registry.
#include "RegistryPaths.h"
#include "HostHooks.h"
#include "IatPatch.h"
#include "KvRegistry.h"
#include "ProductLocale.h"
#include "ProductLocale.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace KvTest;
using KvBase::CRegistryKey;

namespace
{

constexpr wchar_t kVendorKey[] = L"SOFTWARE\\Talvane";
constexpr const wchar_t* kProductKey = KvBase::kProductKeyPath;
constexpr uint32_t kInvalidArg = 0x80070057;

class RegistryTest : public ::testing::Test
{
  protected:
    // The host locale export is reset to its default failing answer before and after each test, so
    // one test's answer never reaches the next.
    void SetUp() override { SetHostLocaleAnswer({}); }
    void TearDown() override { SetHostLocaleAnswer({}); }
    // Each test starts with the vendor key empty, so no value stored by an earlier test is seen.
    CRegistryScope m_vendor{kVendorKey, CRegistryScope::Start::Empty};
};

// Indexes 0 to 6 map to a predefined root and its short name; 0 names "NONE", and out-of-range
// indexes get no handle and an empty name. Opening without a root fails with the invalid-argument
// HRESULT.
TEST(RegistryKey, RootTable)
{
    const std::tuple<int, HKEY, const wchar_t*> cases[] = {
        {0, nullptr, L"NONE"},
        {1, HKEY_CLASSES_ROOT, L"HKCR"},
        {2, HKEY_CURRENT_USER, L"HKCU"},
        {3, HKEY_LOCAL_MACHINE, L"HKLM"},
        {4, HKEY_USERS, L"HKU"},
        {5, HKEY_CURRENT_CONFIG, L"HKCC"},
        {6, HKEY_DYN_DATA, L"HKDD"},
        {7, nullptr, L""},
        {-1, nullptr, L""},
    };
    for (const auto& [index, root, name] : cases)
    {
        CRegistryKey key(index);
        EXPECT_EQ(root, key.Handle()) << index;
        EXPECT_EQ(name, key.Name()) << index;
        if (!root)
        {
            EXPECT_EQ(kInvalidArg, key.Open(L"SOFTWARE", false, KEY_READ)) << index;
        }
    }
}

TEST(RegistryKey, NullArgumentsAreInvalid)
{
    CRegistryKey key(KvBase::RootLocalMachine);
    KvBase::RegistryValue value;
    std::wstring text;
    // Null names are rejected with the HRESULT, and ReadString still hands back its default.
    EXPECT_EQ(kInvalidArg, key.Open(nullptr, false, KEY_READ));
    EXPECT_EQ(kInvalidArg, key.QueryValue(nullptr, value));
    EXPECT_EQ(kInvalidArg, key.ReadString(nullptr, text, L"dflt"));
    EXPECT_EQ(L"dflt", text);
    CRegistryKey none(KvBase::RootNone);
    // A key without a root rejects a query even with a valid name.
    EXPECT_EQ(kInvalidArg, none.QueryValue(L"x", value));
}

TEST_F(RegistryTest, OpenWalksDownAndKeepsTheName)
{
    CreateKey(kProductKey);
    CRegistryKey key(KvBase::RootLocalMachine);
    // kProductKeyView selects the registry view the product reads; the name joins the root's short
    // name and the path.
    EXPECT_EQ(0u, key.Open(kProductKey, false, KEY_READ | KvBase::kProductKeyView));
    EXPECT_EQ(L"HKLM\\SOFTWARE\\Talvane\\Korvessa", key.Name());
    HKEY opened = key.Handle();
    EXPECT_NE(HKEY_LOCAL_MACHINE, opened);

    // A failed open keeps the key and its name; later opens go on from there.
    EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), key.Open(L"Missing", false, KEY_READ));
    EXPECT_EQ(opened, key.Handle());
    EXPECT_EQ(L"HKLM\\SOFTWARE\\Talvane\\Korvessa", key.Name());
    // Open with create true makes both missing levels under the current key and walks down to the
    // last.
    EXPECT_EQ(0u, key.Open(L"Client\\Sandbox", true, KEY_ALL_ACCESS));
    EXPECT_EQ(L"HKLM\\SOFTWARE\\Talvane\\Korvessa\\Client\\Sandbox", key.Name());
    key.Close();
    EXPECT_EQ(nullptr, key.Handle());
    // Closing an already closed key is allowed.
    key.Close();

    HKEY created = nullptr;
    // The created key is checked through the plain API in the product's view.
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Talvane\\Korvessa\\Client\\Sandbox", 0,
                            KEY_READ | KvBase::kProductKeyView, &created));
    RegCloseKey(created);
}

TEST_F(RegistryTest, QueryValueSizesTheData)
{
    const BYTE blob[] = {1, 2, 3, 0, 5};
    SetRaw(kProductKey, L"Blob", REG_BINARY, blob, sizeof blob);
    // Size 0 stores an empty binary value, which must come back as empty data rather than as
    // missing.
    SetRaw(kProductKey, L"Empty", REG_BINARY, blob, 0);
    CRegistryKey key(KvBase::RootLocalMachine);
    ASSERT_EQ(0u, key.Open(kProductKey, false, KEY_READ | KvBase::kProductKeyView));
    KvBase::RegistryValue value;
    EXPECT_EQ(0u, key.QueryValue(L"Blob", value));
    EXPECT_EQ(L"Blob", value.name);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), value.type);
    EXPECT_EQ(std::vector<BYTE>(blob, blob + sizeof blob), value.data);
    EXPECT_EQ(0u, key.QueryValue(L"Empty", value));
    EXPECT_TRUE(value.data.empty());
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), key.QueryValue(L"Missing", value));
    // A missing value keeps the asked name but clears the type and data left from the previous
    // query.
    EXPECT_EQ(L"Missing", value.name);
    EXPECT_EQ(0u, value.type);
    EXPECT_TRUE(value.data.empty());
}

struct ReadStringCase
{
    const wchar_t* what;
    DWORD type;
    std::vector<BYTE> data; // empty and type 0: the value is missing
    uint32_t result;
    std::wstring text;
};

// Copies the UTF-16 units as bytes, plus the terminating NUL unless terminator is false: "abc"
// gives 8 bytes, or 6 without.
std::vector<BYTE> Utf16(const std::wstring& text, bool terminator = true)
{
    auto bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(bytes, bytes + (text.size() + (terminator ? 1 : 0)) * sizeof(wchar_t));
}

// Text comes back for REG_SZ and REG_EXPAND_SZ, the latter unexpanded, up to the first NUL and
// also without a terminator. Other types and empty data give the default with success; only a
// missing value returns an error. A lone NUL yields the empty string, not the default.
TEST_F(RegistryTest, ReadStringGivesTextOrTheDefault)
{
    uint32_t number = 0x12345678;
    auto numberBytes = reinterpret_cast<const BYTE*>(&number);
    const std::vector<ReadStringCase> cases = {
        {L"missing", 0, {}, ERROR_FILE_NOT_FOUND, L"default"},
        {L"string", REG_SZ, Utf16(L"ru-RU"), 0, L"ru-RU"},
        {L"expand kept", REG_EXPAND_SZ, Utf16(L"%TEMP%\\x"), 0, L"%TEMP%\\x"},
        {L"number", REG_DWORD, std::vector<BYTE>(numberBytes, numberBytes + 4), 0, L"default"},
        {L"multi", REG_MULTI_SZ, Utf16(L"a"), 0, L"default"},
        {L"stops at NUL", REG_SZ, Utf16(std::wstring(L"ab\0cd", 5)), 0, L"ab"},
        {L"unterminated", REG_SZ, Utf16(L"abc", false), 0, L"abc"},
        {L"empty data", REG_SZ, {}, 0, L"default"},
        {L"just a NUL", REG_SZ, Utf16(L""), 0, L""},
    };
    CreateKey(kProductKey);
    for (const ReadStringCase& c : cases)
        if (c.type != 0)
            SetExact(kProductKey, c.what, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    CRegistryKey key(KvBase::RootLocalMachine);
    ASSERT_EQ(0u, key.Open(kProductKey, false, KEY_READ | KvBase::kProductKeyView));
    for (const ReadStringCase& c : cases)
    {
        // Pre-filled so the test shows the output is overwritten in every case.
        std::wstring out = L"stale";
        EXPECT_EQ(c.result, key.ReadString(c.what, out, L"default")) << c.what;
        EXPECT_EQ(c.text, out) << c.what;
    }
}

// Retries once after the first failure of each call, then gives up.
class CRetryOnceKey : public CRegistryKey
{
  public:
    using CRegistryKey::CRegistryKey;
    // One record per OnError callback, in the order the key made them.
    struct Call
    {
        uint32_t error;
        int operation;
        std::wstring name;
    };
    std::vector<Call> calls;

  protected:
    int OnError(uint32_t error, int operation, std::wstring keyName) override
    {
        calls.push_back({error, operation, keyName});
        // The count after the push decides: calls 1, 3 and 5 ask for a retry and calls 2, 4 and 6
        // fail. So each failing operation is tried twice when failures arrive one operation at a
        // time.
        return calls.size() % 2 == 1 ? KvBase::RegistryRetry : KvBase::RegistryFail;
    }
};

int g_openCalls = 0;
int g_createCalls = 0;
int g_closeCalls = 0;
int g_closeFailures = 0;
KvTest::ScopedImportPatch* g_openPatch = nullptr;
KvTest::ScopedImportPatch* g_closePatch = nullptr;

// Counts the call and forwards it to the real function through the patch's Original pointer, so
// g_openPatch must be set before the library calls through the patch.
LSTATUS WINAPI CountingRegOpenKeyExW(HKEY key, LPCWSTR sub, DWORD options, REGSAM access, PHKEY result)
{
    ++g_openCalls;
    using Real = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
    return reinterpret_cast<Real>(g_openPatch->Original())(key, sub, options, access, result);
}

LSTATUS WINAPI RefusingRegCreateKeyExW(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM,
                                       const SECURITY_ATTRIBUTES*, PHKEY, LPDWORD)
{
    ++g_createCalls;
    return ERROR_ACCESS_DENIED;
}

// Fails while g_closeFailures is positive, counting it down each call, then forwards to the real
// RegCloseKey.
LSTATUS WINAPI FailingOnceRegCloseKey(HKEY key)
{
    ++g_closeCalls;
    if (g_closeFailures-- > 0)
        return ERROR_INVALID_HANDLE;
    using Real = LSTATUS(WINAPI*)(HKEY);
    return reinterpret_cast<Real>(g_closePatch->Original())(key);
}

// The first Open fails because the subkey is absent; the second fails because creation is refused.
void OpenTwiceFailing(CRetryOnceKey& key)
{
    key.Open(L"Missing", false, KEY_READ);
    key.Open(L"Missing\\Too", true, KEY_READ);
}

TEST_F(RegistryTest, OnErrorRetryRepeatsEachFailingCallOnce)
{
    CreateKey(kProductKey);
    CRetryOnceKey key(KvBase::RootLocalMachine);
    ASSERT_EQ(0u, key.Open(kProductKey, false, KEY_READ | KvBase::kProductKeyView));
    {
        KvTest::ScopedImportPatch patch(GetModuleHandleW(nullptr), "ADVAPI32.dll", "RegOpenKeyExW",
                                        reinterpret_cast<void*>(&CountingRegOpenKeyExW));
        ASSERT_TRUE(patch.Active());
        // Wine lets a key opened for reading create subkeys, so creation is refused here.
        KvTest::ScopedImportPatch refuse(GetModuleHandleW(nullptr), "ADVAPI32.dll", "RegCreateKeyExW",
                                         reinterpret_cast<void*>(&RefusingRegCreateKeyExW));
        ASSERT_TRUE(refuse.Active());
        g_openPatch = &patch;
        g_openCalls = 0;
        g_createCalls = 0;
        OpenTwiceFailing(key);
        g_openPatch = nullptr;
        // RegOpenKeyExW runs twice for the first Open and its retry; the creating Open calls only
        // RegCreateKeyExW, also twice.
        EXPECT_EQ(2, g_openCalls);
        EXPECT_EQ(2, g_createCalls);
    }
    KvBase::RegistryValue value;
    // Run after the patches are gone: a query for a missing value also goes through OnError and
    // its retry.
    EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), key.QueryValue(L"Gone", value));

    // OnError names an opened or created key by its full path, and a queried value by the key path
    // followed by the value name in double quotes.
    const std::wstring product = L"HKLM\\SOFTWARE\\Talvane\\Korvessa";
    ASSERT_EQ(6u, key.calls.size());
    const std::pair<int, std::wstring> expected[] = {
        {KvBase::RegOpenOperation, product + L"\\Missing"},
        {KvBase::RegOpenOperation, product + L"\\Missing"},
        {KvBase::RegCreateOperation, product + L"\\Missing\\Too"},
        {KvBase::RegCreateOperation, product + L"\\Missing\\Too"},
        {KvBase::RegQueryOperation, product + L"\"Gone\""},
        {KvBase::RegQueryOperation, product + L"\"Gone\""},
    };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(expected[i].first, key.calls[i].operation) << i;
        EXPECT_EQ(expected[i].second, key.calls[i].name) << i;
    }
    EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), key.calls[0].error);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_ACCESS_DENIED), key.calls[2].error);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), key.calls[4].error);
    // The name still shows the product key, since no open succeeded.
    EXPECT_EQ(product, key.Name());
}

void CloseKey(CRegistryKey& key)
{
    key.Close();
}

TEST_F(RegistryTest, FailedCloseIsRetriedThroughOnError)
{
    CreateKey(kProductKey);
    CRetryOnceKey key(KvBase::RootLocalMachine);
    ASSERT_EQ(0u, key.Open(kProductKey, false, KEY_READ | KvBase::kProductKeyView));
    KvTest::ScopedImportPatch patch(GetModuleHandleW(nullptr), "ADVAPI32.dll", "RegCloseKey",
                                    reinterpret_cast<void*>(&FailingOnceRegCloseKey));
    ASSERT_TRUE(patch.Active());
    g_closePatch = &patch;
    g_closeCalls = 0;
    // Just one failure, so the retry's RegCloseKey closes the key for real and the handle is
    // cleared.
    g_closeFailures = 1;
    CloseKey(key);
    EXPECT_EQ(2, g_closeCalls);
    ASSERT_EQ(1u, key.calls.size());
    EXPECT_EQ(KvBase::RegCloseOperation, key.calls[0].operation);
    EXPECT_EQ(L"HKLM\\SOFTWARE\\Talvane\\Korvessa", key.calls[0].name);
    EXPECT_EQ(nullptr, key.Handle());
    g_closePatch = nullptr;
}

struct LocaleCase
{
    const wchar_t* what;
    DWORD type; // 0: no value
    std::wstring value;
    uint32_t result;
    LCID language;
    bool exactUnits = false; // stored as these units alone, no terminator added
};

// A stored locale is used only as five characters plus a terminator, of type REG_SZ or
// REG_EXPAND_SZ. Other lengths, types, missing terminators or inner NULs give ERROR_INVALID_DATA.
// Sixteen characters overflow the 16-unit buffer as ERROR_MORE_DATA. A failure or an unknown name
// falls back to language 1049.
TEST_F(RegistryTest, ProductLocaleLengthsAndTypes)
{
    const LocaleCase cases[] = {
        {L"english", REG_SZ, L"en-US", 0, 1033},
        {L"spanish", REG_SZ, L"es-ES", 0, 3082},
        {L"russian", REG_SZ, L"ru-RU", 0, 1049},
        {L"expand type", REG_EXPAND_SZ, L"en-US", 0, 1033},
        {L"seven characters", REG_SZ, L"english", ERROR_INVALID_DATA, 1049},
        {L"four characters", REG_SZ, L"en-U", ERROR_INVALID_DATA, 1049},
        {L"fifteen characters", REG_SZ, L"abcdefghijklmno", ERROR_INVALID_DATA, 1049},
        {L"sixteen characters", REG_SZ, L"abcdefghijklmnop", ERROR_MORE_DATA, 1049},
        {L"unknown five", REG_SZ, L"xx-XX", 0, 1049},
        {L"number", REG_DWORD, L"", ERROR_INVALID_DATA, 1049},
        {L"six characters without terminator", REG_SZ, L"ru-RUx", ERROR_INVALID_DATA, 1049, true},
        {L"two characters and four NULs", REG_SZ, std::wstring(L"ru\0\0\0\0", 6), ERROR_INVALID_DATA, 1049,
         true},
        {L"NUL inside the name", REG_SZ, std::wstring(L"ru\0RU\0", 6), ERROR_INVALID_DATA, 1049, true},
        {L"five characters without terminator", REG_SZ, L"es-ES", ERROR_INVALID_DATA, 1049, true},
        {L"five characters and terminator", REG_SZ, std::wstring(L"es-ES\0", 6), 0, 3082, true},
    };
    for (const LocaleCase& c : cases)
    {
        // The vendor key is removed each round so no value from an earlier case remains.
        m_vendor.RemoveKey();
        if (c.type == REG_DWORD)
            SetDword(kProductKey, L"ProductLocale", 0x419);
        else if (c.exactUnits)
            SetExact(kProductKey, L"ProductLocale", c.type, c.value.data(),
                     static_cast<DWORD>(c.value.size() * sizeof(wchar_t)));
        else
            SetString(kProductKey, L"ProductLocale", c.value, c.type);
        wchar_t buffer[16] = {};
        size_t capacity = 16;
        int hookCalls = HostLocaleCalls();
        EXPECT_EQ(c.result, KvBase::GetProductLocale(buffer, &capacity)) << c.what;
        if (c.result == 0)
        {
            // Capacity returns the units written including the terminator: 5 + 1.
            EXPECT_EQ(6u, capacity) << c.what;
            EXPECT_EQ(std::wstring(c.value.c_str()), buffer) << c.what;
        }
        // ReadProductLanguageId reads the stored locale again on each call, so every case sees its
        // own value.
        EXPECT_EQ(c.language, KvBase::ReadProductLanguageId()) << c.what;
        EXPECT_EQ(hookCalls, HostLocaleCalls()) << c.what; // only a missing key or value asks the host
    }
}

TEST_F(RegistryTest, ProductLocaleBufferChecks)
{
    SetString(kProductKey, L"ProductLocale", L"en-US");
    wchar_t buffer[8] = {L'z', L'z', L'z', L'z', L'z', L'z', L'z', L'z'};
    // A capacity of 5 is one short of "en-US" with its terminator.
    size_t capacity = 5;
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER), KvBase::GetProductLocale(buffer, &capacity));
    EXPECT_EQ(6u, capacity);
    // A failed call leaves the buffer untouched.
    EXPECT_EQ(L'z', buffer[0]);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_PARAMETER), KvBase::GetProductLocale(nullptr, &capacity));
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_PARAMETER), KvBase::GetProductLocale(buffer, nullptr));
    capacity = 6;
    EXPECT_EQ(0u, KvBase::GetProductLocale(buffer, &capacity));
    EXPECT_STREQ(L"en-US", buffer);
}

// With the key or the value missing, the host export is asked once and its answer is used. Its
// failure code is returned as it is and the language falls back to 1049.
TEST_F(RegistryTest, HostAnswersWhenNoLocaleIsStored)
{
    // No key at all, then the key without the value.
    for (bool withKey : {false, true})
    {
        if (withKey)
            CreateKey(kProductKey);
        SetHostLocaleAnswer({0, L"es-ES"});
        int calls = HostLocaleCalls();
        wchar_t buffer[8] = {};
        size_t capacity = 8;
        EXPECT_EQ(0u, KvBase::GetProductLocale(buffer, &capacity));
        EXPECT_STREQ(L"es-ES", buffer);
        EXPECT_EQ(calls + 1, HostLocaleCalls());
        EXPECT_EQ(3082u, KvBase::ReadProductLanguageId());

        SetHostLocaleAnswer({ERROR_PATH_NOT_FOUND, L""});
        EXPECT_EQ(static_cast<uint32_t>(ERROR_PATH_NOT_FOUND), KvBase::GetProductLocale(buffer, &capacity));
        EXPECT_EQ(1049u, KvBase::ReadProductLanguageId());
    }
}

// GetProductLanguageId keeps its first result for the process, while ReadProductLanguageId sees
// the changed value.
TEST_F(RegistryTest, LanguageIdIsComputedOncePerProcess)
{
    LCID first = KvBase::GetProductLanguageId();
    // The locale written always differs from the one already in use, whatever that was.
    SetString(kProductKey, L"ProductLocale", first == 1033 ? L"es-ES" : L"en-US");
    EXPECT_NE(first, KvBase::ReadProductLanguageId());
    EXPECT_EQ(first, KvBase::GetProductLanguageId());
}

} // namespace
