/*
 * Checks the texts the notifier shows in the thread's current language: the tray tooltip for each
 * operation and phase, which language table a thread language or locale name selects, loading of
 * string resources, filling of %s frames and capitalisation. Each language-dependent check sets
 * the thread language for a scope and compares against literal expectations, so the expected
 * strings must change whenever the resource tables do. Switching back and forth between languages
 * within one test checks that no text from the previous language remains.
 */
#include "AlertText.h"
#include "LocaleRules.h"
#include "ResourceText.h"
#include "ThreadLanguage.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using KvTest::kEnglish;
using KvTest::kRussian;
using KvTest::kSpanish;

namespace
{
struct TooltipCase
{
    LANGID language;
    // Kept as int so that values outside OperationCode, such as 0, 7 and -1, can be cast in and
    // shown to produce no tooltip.
    int op;
    bool completed;
    const wchar_t* tip; // nullptr: the tooltip stays as it was
};

// One sentence shared by repair, upgrade, removepatches and applypatch, whether or not the
// operation has completed; only install and uninstall have separate running and completed frames.
constexpr wchar_t kRestartNeeded[] = L"To perform the task, you should reboot the computer.";

const TooltipCase kTooltipCases[] = {
    {kEnglish, install, false,
     L"Installation of Korvessa is running.\r\nWARNING! Do not turn off or reboot your computer!"},
    {kEnglish, install, true, L"Installation of Korvessa is completed.\r\nRestart required for proper work."},
    {kEnglish, uninstall, false,
     L"Uninstallation of Korvessa is running.\r\nWARNING! Do not turn off or reboot your computer!"},
    {kEnglish, uninstall, true,
     L"Uninstallation of Korvessa is completed.\r\nRestart required for proper work."},
    {kEnglish, repair, false, kRestartNeeded},
    {kEnglish, repair, true, kRestartNeeded},
    {kEnglish, upgrade, false, kRestartNeeded},
    {kEnglish, upgrade, true, kRestartNeeded},
    {kEnglish, removepatches, false, kRestartNeeded},
    {kEnglish, removepatches, true, kRestartNeeded},
    {kEnglish, applypatch, false, kRestartNeeded},
    {kEnglish, applypatch, true, kRestartNeeded},
    {kEnglish, manage, false, nullptr},
    {kEnglish, manage, true, nullptr},
    {kEnglish, 0, true, nullptr},
    {kEnglish, 7, false, nullptr},
    {kEnglish, -1, true, nullptr},
    {kRussian, install, true,
     L"Выполнено: установка Korvessa.\r\nДля корректной работы компьютера требуется его перезагрузка."},
    {kRussian, uninstall, false,
     L"Выполняется удаление Korvessa.\r\nВнимание! Не выключайте компьютер до завершения операции!"},
    {kRussian, applypatch, true, L"Для выполнения задания требуется перезагрузить компьютер."},
    {kRussian, manage, true, nullptr},
    {kSpanish, install, false,
     L"Instalación de Korvessa está ejecutando.\r\n¡ADVERTENCIA! No apague o reinicie el equipo!"},
    {kSpanish, uninstall, true,
     L"Completado: Eliminación Korvessa.\r\nReinicio necesario para un trabajo correcto."},
    {kSpanish, repair, false, L"Para ejecución de la tarea hay que reiniciar el equipo."},
};

class TooltipTable : public testing::TestWithParam<TooltipCase>
{
};

TEST_P(TooltipTable, FrameByOperationAndPhase)
{
    const TooltipCase& c = GetParam();
    const KvTest::CThreadLanguageScope language(c.language);
    const std::optional<std::wstring> tip = TooltipText(static_cast<OperationCode>(c.op), c.completed);
    if (c.tip)
    {
        ASSERT_TRUE(tip.has_value());
        EXPECT_EQ(*tip, c.tip);
    }
    else
    {
        // The streamed *tip is evaluated only when the expectation fails, that is when a tooltip
        // was returned, so the empty optional is never dereferenced.
        EXPECT_FALSE(tip.has_value()) << *tip;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, TooltipTable, testing::ValuesIn(kTooltipCases));
} // namespace

TEST(ThreadLanguage, TheTableSwitchesWithTheThreadLanguage)
{
    const struct
    {
        LANGID language;
        const wchar_t* word;
    } sequence[] = {{kRussian, L"установка"}, {kEnglish, L"Installation"}, {kSpanish, L"Instalación"},
                    {kRussian, L"установка"}, {kSpanish, L"Instalación"},  {kEnglish, L"Installation"}};
    // The sequence returns to each language after another one, so every change of language,
    // including back to an earlier one, must show in the loaded text.
    for (const auto& step : sequence)
    {
        const KvTest::CThreadLanguageScope language(step.language);
        EXPECT_EQ(LoadResourceText(IDS_WORD_INSTALL), step.word) << step.language;
        // value_or keeps a missing tooltip from being dereferenced; the empty string then fails
        // the find check below.
        const std::wstring tip = TooltipText(uninstall, false).value_or(L"");
        EXPECT_NE(tip.find(LoadResourceText(IDS_WORD_UNINSTALL)), std::wstring::npos) << step.language;
    }
}

// A regional variant of Russian or Spanish reads its language's table; every other language reads the
// English one, whatever the machine's own fallback order would pick.
TEST(ThreadLanguage, RegionalVariantsReadTheirLanguagesTableOthersTheEnglishOne)
{
    const struct
    {
        LANGID language;
        LANGID table;
        const wchar_t* word;
    } cases[] = {
        {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MEXICAN), kSpanish, L"Instalación"},
        {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH), kSpanish, L"Instalación"},
        {MAKELANGID(LANG_RUSSIAN, 0x02), kRussian, L"установка"},
        {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), kEnglish, L"Installation"},
        {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), kEnglish, L"Installation"},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), kEnglish, L"Installation"},
        {MAKELANGID(LANG_UKRAINIAN, SUBLANG_DEFAULT), kEnglish, L"Installation"},
        {MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), kEnglish, L"Installation"},
    };
    auto repairText = [] {
        // A repair notice without a deadline; the same call under the table language and under the
        // variant must give equal text.
        return CAlertText(repair, false, CDateTime::Invalid(), false, CDateTime::Now()).Text();
    };
    for (const auto& c : cases)
    {
        std::wstring inTable;
        {
            // The table language's text is taken in an inner scope that ends before the variant's
            // scope opens, so the two languages are applied one after the other, not nested.
            const KvTest::CThreadLanguageScope table(c.table);
            inTable = repairText();
        }
        const KvTest::CThreadLanguageScope language(c.language);
        EXPECT_EQ(LoadResourceText(IDS_WORD_INSTALL), c.word) << c.language;
        EXPECT_EQ(repairText(), inTable) << c.language;
    }
}

TEST(ThreadLanguage, TableLanguageRule)
{
    const struct
    {
        LANGID language;
        LANGID table;
    } cases[] = {
        {kEnglish, kEnglish},
        {kRussian, kRussian},
        {kSpanish, kSpanish},
        {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH), kSpanish},
        {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MEXICAN), kSpanish},
        {MAKELANGID(LANG_RUSSIAN, 0x02), kRussian},
        {MAKELANGID(LANG_UKRAINIAN, SUBLANG_DEFAULT), kEnglish},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), kEnglish},
        {0, kEnglish},
    };
    // Language 0 falls back to the English table, like any language other than Russian or Spanish.
    for (const auto& c : cases)
        EXPECT_EQ(TextTableLanguage(c.language), c.table) << c.language;
}

// The installer's locale switch and the product locale name a language by its locale name; the
// primary language decides, whether or not the platform knows the region.
TEST(ThreadLanguage, LocaleNamesChooseByTheirPrimaryLanguage)
{
    // The primary subtag must be exactly ru or es, in any case, followed by a hyphen or the end:
    // rus-RU, r-RU, -ru and esperanto all fall back to English, while ru alone and es-ES_tradnl
    // select their table.
    const struct
    {
        const wchar_t* name;
        LANGID table;
    } cases[] = {
        {L"ru-RU", kRussian},     {L"ru-BY", kRussian},  {L"ru-KZ", kRussian},        {L"ru-MD", kRussian},
        {L"ru-UA", kRussian},     {L"RU-by", kRussian},  {L"ru", kRussian},           {L"es-ES", kSpanish},
        {L"es-MX", kSpanish},     {L"es-419", kSpanish}, {L"es-ES_tradnl", kSpanish}, {L"ES-es", kSpanish},
        {L"en-US", kEnglish},     {L"en-GB", kEnglish},  {L"uk-UA", kEnglish},        {L"de-DE", kEnglish},
        {L"", kEnglish},          {L"rus-RU", kEnglish}, {L"r-RU", kEnglish},         {L"-ru", kEnglish},
        {L"esperanto", kEnglish},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KvBase::TableLanguageForLocale(c.name), c.table) << c.name;
}

TEST(ResourceText, IdsWithoutTextLoadEmpty)
{
    // English and Spanish have no text for the grammatical-form ids, so these load empty; Russian
    // fills the feminine one.
    for (const LANGID table : {kEnglish, kSpanish})
    {
        const KvTest::CThreadLanguageScope language(table);
        EXPECT_EQ(LoadResourceText(IDS_FORM_FEMININE), L"") << table;
        EXPECT_EQ(LoadResourceText(IDS_FORM_NEUTER), L"") << table;
    }
    const KvTest::CThreadLanguageScope russian(kRussian);
    EXPECT_EQ(LoadResourceText(IDS_FORM_FEMININE), L"выполнена");
    // Ids with no string at all also load as empty text rather than failing.
    EXPECT_EQ(LoadResourceText(145), L"");
    EXPECT_EQ(LoadResourceText(171), L"");
    EXPECT_EQ(LoadResourceText(4000), L"");
}

TEST(ResourceText, FrameSlotsAreFilledInOrder)
{
    const struct
    {
        const wchar_t* frame;
        const wchar_t* result;
    } cases[] = {
        {L"%s of %s is %s.", L"A of B is C."},
        {L"%s%s %s!", L"AB C!"},
        {L"%s", L"A"}, // arguments beyond the slots are ignored
        {L"no slots", L"no slots"},
        {L"%s %s %s %s %s", L"A B C  "}, // slots beyond the arguments stay empty
        {L"100%% %s", L"100% A"},
        {L"%d minutes %sd мин. %n%", L"%d minutes Ad мин. %n%"}, // only %s takes an argument
        {L"", L""},
    };
    for (const auto& c : cases)
    {
        // Each %s takes the next argument in order; %% becomes one %, and every other % sequence
        // is copied as is, including a lone trailing %.
        EXPECT_EQ(FormatFrame(c.frame, {L"A", L"B", L"C"}), c.result) << c.frame;
    }
    // With no arguments, every slot stays empty.
    EXPECT_EQ(FormatFrame(L"[%s]", {}), L"[]");
}

TEST(AlertText, CapitalisesTheFirstLetterTheUsersWay)
{
    // Only the first character is upper-cased, for Cyrillic and accented Latin as for ASCII; an
    // already capitalised or empty string comes back unchanged.
    EXPECT_EQ(Capitalised(L"установка"), L"Установка");
    EXPECT_EQ(Capitalised(L"élan vital"), L"Élan vital");
    EXPECT_EQ(Capitalised(L"Already"), L"Already");
    EXPECT_EQ(Capitalised(L""), L"");
}
