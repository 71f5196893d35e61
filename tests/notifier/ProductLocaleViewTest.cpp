// The product locale under WoW64. HKLM\SOFTWARE has two views there: the 64-bit one,
// where the suite's 64-bit installer writes the product's values, and WOW6432Node,
// which a 32-bit program sees by default. The notifier reads the 64-bit view whatever
// its own architecture: these tests write the real registry of the prefix in either
// view only and look at the language the notice is then composed in. They matter most
// in the x86 build (notifier_test_x86, a 32-bit process); the x64 build runs them too.
#include "AlertText.h"
#include "NotifierValues.h"
#include "ProductLocale.h"
#include "RegistryPaths.h"
#include "RegistryScope.h"
#include "ThreadLanguage.h"

#include <gtest/gtest.h>

#include <string>

using KvTest::CRegistryScope;

namespace
{

// 15 March 2023, 14:35:00.
const CDateTime kDeadline(45000.0 + (14 * 3600 + 35 * 60) / 86400.0);

// The product locale as one view holds it; empty when it holds none.
std::wstring StoredLocale(REGSAM view)
{
    wchar_t text[32] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KvBase::kProductKeyPath, 0, KEY_QUERY_VALUE | view, &key) !=
        ERROR_SUCCESS)
        return {};
    const LSTATUS status = RegQueryValueExW(key, KvBase::kProductLocaleValue, nullptr, nullptr,
                                            reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(text) : std::wstring();
}

// The restart notice in `language`.
std::wstring NoticeIn(LANGID language)
{
    KvTest::CThreadLanguageScope scope(language);
    return CAlertText(install, true, kDeadline, false, kDeadline).Text();
}

// The restart notice in the language the notifier takes when no /locale switch names
// one: the product locale's, as the program's start chooses it.
std::wstring NoticeOfTheProductLocale()
{
    return NoticeIn(KvBase::TableLanguageForLocale(KvBase::ReadProductLocaleName()));
}

class ProductLocaleView : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (sizeof(void*) == 4)
        {
            BOOL wow64 = FALSE;
            ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
            ASSERT_TRUE(wow64) << "a 32-bit test process must run under WoW64 here";
        }
    }

    CRegistryScope m_native{KvBase::kProductKeyPath, KvBase::kProductLocaleValue, KEY_WOW64_64KEY};
    CRegistryScope m_wow32{KvBase::kProductKeyPath, KvBase::kProductLocaleValue, KEY_WOW64_32KEY};
};

} // namespace

TEST_F(ProductLocaleView, TheNoticeTakesTheLanguageOfThe64BitView)
{
    ASSERT_EQ(m_native.SetString(L"es-ES"), ERROR_SUCCESS);
    ASSERT_EQ(m_wow32.SetString(L"en-US"), ERROR_SUCCESS);
    // Two values in two places, or this test would prove nothing.
    ASSERT_EQ(StoredLocale(KEY_WOW64_64KEY), L"es-ES");
    ASSERT_EQ(StoredLocale(KEY_WOW64_32KEY), L"en-US");
    ASSERT_NE(NoticeIn(KvTest::kSpanish), NoticeIn(KvTest::kEnglish));

    EXPECT_EQ(KvBase::ReadProductLocaleName(), L"es-ES");
    EXPECT_EQ(NoticeOfTheProductLocale(), NoticeIn(KvTest::kSpanish));
    EXPECT_EQ(LANGIDFROMLCID(KvBase::ReadProductLanguageId()), KvTest::kSpanish);
}

TEST_F(ProductLocaleView, ALocaleOnlyInThe32BitViewIsNotTheProducts)
{
    m_native.Delete();
    ASSERT_EQ(m_wow32.SetString(L"es-ES"), ERROR_SUCCESS);
    ASSERT_EQ(StoredLocale(KEY_WOW64_64KEY), L"");
    ASSERT_EQ(StoredLocale(KEY_WOW64_32KEY), L"es-ES");

    // No product locale: the notice is in English, as with an empty /locale: switch,
    // never in the language of the 32-bit view.
    EXPECT_EQ(KvBase::ReadProductLocaleName(), L"");
    EXPECT_EQ(NoticeOfTheProductLocale(), NoticeIn(KvTest::kEnglish));
    EXPECT_NE(NoticeOfTheProductLocale(), NoticeIn(KvTest::kSpanish));
    wchar_t locale[8] = {};
    size_t capacity = 8;
    EXPECT_EQ(KvBase::GetProductLocale(locale, &capacity), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(KvBase::ReadProductLanguageId(), KvBase::kFallbackLanguageId);
}
