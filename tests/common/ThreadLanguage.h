// Sets the calling thread's locale and user-interface language together, as the program's entry point
// does (Windows' string loader follows the latter, Wine's the former), and restores both afterwards.
#pragma once

#include <windows.h>

namespace KvTest
{

class CThreadLanguageScope
{
  public:
    explicit CThreadLanguageScope(LANGID language)
        : m_locale(GetThreadLocale()), m_uiLanguage(GetThreadUILanguage())
    {
        SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
        SetThreadUILanguage(language);
    }
    ~CThreadLanguageScope()
    {
        SetThreadLocale(m_locale);
        SetThreadUILanguage(m_uiLanguage);
    }
    CThreadLanguageScope(const CThreadLanguageScope&) = delete;
    CThreadLanguageScope& operator=(const CThreadLanguageScope&) = delete;

  private:
    LCID m_locale;
    LANGID m_uiLanguage;
};

constexpr LANGID kEnglish = 1033;
constexpr LANGID kRussian = 1049;
constexpr LANGID kSpanish = 3082;

} // namespace KvTest
