// Sets the calling thread's locale and user-interface language together, as the program's entry point
// does (Windows' string loader follows the latter, Wine's the former), and restores both afterwards.
#pragma once

#include <windows.h>

class ScopedThreadLanguage
{
  public:
    explicit ScopedThreadLanguage(LANGID language)
        : m_locale(GetThreadLocale()), m_uiLanguage(GetThreadUILanguage())
    {
        SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
        SetThreadUILanguage(language);
    }
    ~ScopedThreadLanguage()
    {
        SetThreadLocale(m_locale);
        SetThreadUILanguage(m_uiLanguage);
    }
    ScopedThreadLanguage(const ScopedThreadLanguage&) = delete;
    ScopedThreadLanguage& operator=(const ScopedThreadLanguage&) = delete;

  private:
    LCID m_locale;
    LANGID m_uiLanguage;
};

constexpr LANGID kEnglish = 1033;
constexpr LANGID kRussian = 1049;
constexpr LANGID kSpanish = 3082;
