/*
 * Checks how CAlertText composes the user's alert from an operation code, a finished flag, an
 * optional restart deadline, an interactive flag and the current moment. A table of exact texts in
 * three languages is compared byte for byte under a forced 24-hour format. A sweep over every code
 * and flag checks only where the restart time and the automatic-mode suffix appear. Two more tests
 * call RestartTimeSentence directly, pinning each language's sentence frame and the rule that a
 * deadline on another day also shows its date. Thread language and user locale formats are set by
 * scoped objects and undone when they leave scope.
 */
#include "AlertText.h"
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
// 15 March 2023, 14:35:00.
const CDateTime kDeadline(45000.0 + (14 * 3600 + 35 * 60) / 86400.0);

// The user's time and date formats decide how the deadline reads. The worked results are written
// for a user whose time format is 24-hour with seconds; a test sets a format for its duration and
// puts the old one back.
class UserLocaleFormat
{
  public:
    // Reads the current value first, then writes the new one. Applied reports whether the write
    // took, so a test can stop with ASSERT_TRUE instead of comparing texts made under some other
    // format.
    UserLocaleFormat(LCTYPE what, const wchar_t* format) : m_what(what)
    {
        // A stored value longer than 80 characters makes GetLocaleInfoW return 0, which leaves
        // m_saved false.
        wchar_t old[80] = {};
        m_saved = GetLocaleInfoW(LOCALE_USER_DEFAULT, what, old, 80) > 0;
        m_old = old;
        // SetLocaleInfoW changes the current user's setting, not one held by this thread, which is
        // why the destructor has to write the old value back.
        m_set = SetLocaleInfoW(LOCALE_USER_DEFAULT, what, format) != FALSE;
    }
    ~UserLocaleFormat()
    {
        // Restores only when the old value was read and the new one was written; in any other case
        // nothing is written back.
        if (m_set && m_saved)
        {
            SetLocaleInfoW(LOCALE_USER_DEFAULT, m_what, m_old.c_str());
        }
    }
    bool Applied() const { return m_set; }

  private:
    LCTYPE m_what;
    std::wstring m_old;
    bool m_saved = false;
    bool m_set = false;
};

// Shorthand for the time format, the item every deadline text depends on.
class UserTimeFormat : public UserLocaleFormat
{
  public:
    explicit UserTimeFormat(const wchar_t* format) : UserLocaleFormat(LOCALE_STIMEFORMAT, format) {}
};

// One row of the exact-text table. name becomes the generated test's suffix, so it must be unique
// and use only letters, digits and underscores.
struct WorkedResult
{
    const char* name;
    LANGID language;
    OperationCode op;
    bool completed;
    // Chooses between kDeadline and CDateTime::Invalid() as the restart deadline; the current
    // moment passed to the alert is kDeadline in every row.
    bool withDeadline;
    bool interactive;
    const wchar_t* text;
};

// Each expected text is the full concatenation the alert builds, with CRLF between sentences and
// every space as it comes, so a change to any resource string or joining rule shows up here. With
// the deadline at 14:35:00 on the same day as the current moment, only the time appears.
const WorkedResult kWorkedResults[] = {
    {"EnglishInstallRunning", kEnglish, install, false, false, false,
     L"Installation of Korvessa is running on your computer.\r\n"
     L"Installation is running in automatic mode by security administrator command. You can continue working "
     L"on "
     L"computer.\r\n"
     L"WARNING! Do not turn off or reboot your computer until installation process finished!"},
    {"EnglishInstallFinishedWithDeadline", kEnglish, install, true, true, false,
     L"Installation of Korvessa is finished.\r\n"
     L"Reboot of the computer is required.\r\n"
     L"Close all running applications and restart your computer.\r\n"
     L"The computer will reboot automatically at 14:35:00, the session will terminate."},
    {"EnglishRepairFinishedWithDeadline", kEnglish, repair, true, true, false,
     L"Repair of Korvessa will be performed on your computer. The task is created by the security "
     L"administrator.\r\n"
     L"Attention!  Сomputer reboot will be required while performing the task. Save the changes and close "
     L"all "
     L"programs.\r\n"
     L"System will reboot automatically at 14:35:00.\r\n"
     L"To start performing the task, end the session or reboot the computer."},
    {"RussianRepairFinishedWithDeadline", kRussian, repair, true, true, false,
     L"На вашем компьютере будет выполнено исправление Korvessa. Задание сформировано администратором "
     L"безопасности.\r\n"
     L"Внимание! Во время выполнения задания потребуется перезагрузка компьютера. Сохраните результаты "
     L"работы и "
     L"закройте все программы.\r\n"
     L"В 14:35:00 исправление начнется автоматически, сеанс будет завершен.\r\n"
     L"Чтобы начать выполнение задания сейчас, завершите сеанс работы или перезагрузите компьютер."},
    {"RussianInstallRunning", kRussian, install, false, false, false,
     L"На вашем компьютере выполняется установка  Korvessa.\r\n"
     L"Установка происходит в автоматическом режиме по заданию, сформированному администратором "
     L"безопасности.\r\n"
     L"Вы можете продолжать работу на компьютере.\r\n"
     L"Внимание! Не выключайте и не перезагружайте компьютер до уведомления об окончании операции!"},
    {"RussianInstallFinishedWithDeadline", kRussian, install, true, true, false,
     L"Установка средства защиты Korvessa завершена.\r\n"
     L"Для корректной работы компьютера требуется его перезагрузка.\r\n"
     L"Завершите работу открытых приложений и перезагрузите компьютер.\r\n"
     L"В 14:35:00 перезагрузка будет выполнена автоматически, сеанс будет завершен."},
    {"RussianManageFinished", kRussian, manage, true, false, false,
     L"Изменение состава компонентов средства защиты Korvessa завершено.\r\n"
     L"Для корректной работы компьютера требуется его перезагрузка.\r\n"
     L"Завершите работу открытых приложений и перезагрузите компьютер."},
    {"RussianPatchFinishedWithDeadline", kRussian, applypatch, true, true, false,
     L"На вашем компьютере будет выполнена установка пакетов исправлений Korvessa. Задание сформировано "
     L"администратором безопасности.\r\n"
     L"Внимание! Во время выполнения задания потребуется перезагрузка компьютера. Сохраните результаты "
     L"работы и "
     L"закройте все программы.\r\n"
     L"В 14:35:00 установка пакетов исправлений начнется автоматически, сеанс будет завершен.\r\n"
     L"Чтобы начать выполнение задания сейчас, завершите сеанс работы или перезагрузите компьютер."},
    {"SpanishUpgradeFinishedWithDeadline", kSpanish, upgrade, true, true, false,
     L"Actualización de Korvessa se realizará en su equipo. La tarea fue formada por administrador de "
     L"seguridad.\r\n"
     L" ¡Atención! Hay que reiniciar el equipo durante la ejecución de la tarea. Guarde los resultados y "
     L"cierre "
     L"todos los programas.\r\n"
     L"Reiniciará automáticamente a las 14:35:00.\r\n"
     L"Para iniciar la ejecución de la tarea ahora termine la sesión o reinicie el equipo."},
    {"SpanishUninstallFinished", kSpanish, uninstall, true, false, false,
     L"Eliminación de Korvessa se está terminado.\r\n"
     L"Se requiere reiniciar el equipo.\r\n"
     L"Cierre todas las aplicaciones en ejecución y reinicie el equipo."},
    {"SpanishUninstallRunning", kSpanish, uninstall, false, false, false,
     L"Eliminación de Korvessa se está ejecutando en su equipo.\r\n"
     L"Eliminación se ejecuta en modo automático por el administrador de seguridad del sistema.\r\n"
     L"Puede continuar trabajando en su equipo.\r\n"
     L"¡ADVERTENCIA! No apague o reinicie el equipo hasta que el proceso de instalación haya terminado."},
    // Interactive: neither the automatic-mode suffix nor a restart sentence.
    {"EnglishInstallFinishedInteractive", kEnglish, install, true, true, true,
     L"Installation of Korvessa is finished.\r\n"
     L"Reboot of the computer is required.\r\n"
     L"Close all running applications and restart your computer."},
    {"EnglishUninstallRunningInteractive", kEnglish, uninstall, false, true, true,
     L"Uninstallation of Korvessa is running on your computer."},
    // Finished without a deadline: no restart sentence.
    {"EnglishRemovePatchesFinishedNoDeadline", kEnglish, removepatches, true, false, false,
     L"Patch uninstallation from Korvessa will be performed on your computer. The task is created by the "
     L"security "
     L"administrator.\r\n"
     L"Attention!  Сomputer reboot will be required while performing the task. Save the changes and close "
     L"all "
     L"programs.\r\n"
     L"To start performing the task, end the session or reboot the computer."},
    // The English word 148 starts in lower case; only the finished frame capitalises it.
    {"EnglishManageRunning", kEnglish, manage, false, false, false,
     L"changes in the composition of components of Korvessa is running on your computer.\r\n"
     L"Changes in the composition of components is running in automatic mode by security administrator "
     L"command. "
     L"You can continue working on computer.\r\n"
     L"WARNING! Do not turn off or reboot your computer until installation process finished!"},
    {"EnglishManageFinishedWithDeadline", kEnglish, manage, true, true, false,
     L"Changes in the composition of components of Korvessa is finished.\r\n"
     L"Reboot of the computer is required.\r\n"
     L"Close all running applications and restart your computer.\r\n"
     L"The computer will reboot automatically at 14:35:00, the session will terminate."},
    // A code outside the enumeration: task frame with neither form word nor operation word.
    {"EnglishUnknownCodeFinishedWithDeadline", kEnglish, static_cast<OperationCode>(42), true, true, false,
     L" Korvessa will be performed on your computer. The task is created by the security administrator.\r\n"
     L"Attention!  Сomputer reboot will be required while performing the task. Save the changes and close "
     L"all "
     L"programs.\r\n"
     L"System will reboot automatically at 14:35:00.\r\n"
     L"To start performing the task, end the session or reboot the computer."},
    {"RussianUnknownCodeRunning", kRussian, static_cast<OperationCode>(7), false, false, false,
     L"На вашем компьютере будет   Korvessa. Задание сформировано администратором безопасности.\r\n"
     L"Внимание! Во время выполнения задания потребуется перезагрузка компьютера. Сохраните результаты "
     L"работы и "
     L"закройте все программы.\r\n"
     L"Чтобы начать выполнение задания сейчас, завершите сеанс работы или перезагрузите компьютер."},
};

// Empty fixture; the rows arrive through GetParam.
class WorkedResultTable : public testing::TestWithParam<WorkedResult>
{
};

TEST_P(WorkedResultTable, ComposesExactly)
{
    const WorkedResult& c = GetParam();
    // Forces HH:mm:ss for the test's duration; the expected texts hold 14:35:00 and would not
    // match under a 12-hour or seconds-free user format.
    const UserTimeFormat timeFormat(L"HH:mm:ss");
    ASSERT_TRUE(timeFormat.Applied());
    // Confirms that CDateTime reads the forced format before the long comparison, so a failure
    // here points at the locale rather than at the composition.
    ASSERT_EQ(kDeadline.TimeOfDayText(), L"14:35:00");
    // Selects which language's resource strings are loaded; it is in place before the alert is
    // built and read.
    const KvTest::CThreadLanguageScope language(c.language);

    // The fifth argument is the moment the deadline is compared with. Passing kDeadline itself
    // keeps the deadline on the same day, so no date is added.
    const CAlertText alert(c.op, c.completed, c.withDeadline ? kDeadline : CDateTime::Invalid(),
                           c.interactive, kDeadline);
    EXPECT_EQ(alert.Text(), c.text);
}

// The row's name is used as the generated test name, and gtest rejects duplicate or non-identifier
// names.
INSTANTIATE_TEST_SUITE_P(Texts, WorkedResultTable, testing::ValuesIn(kWorkedResults),
                         [](const auto& test) { return std::string(test.param.name); });
} // namespace

namespace
{
// Every named code plus two cast values, so the rules below are also checked for codes given only
// as numbers.
const OperationCode kAllCodes[] = {install,
                                   repair,
                                   uninstall,
                                   upgrade,
                                   manage,
                                   removepatches,
                                   applypatch,
                                   static_cast<OperationCode>(0),
                                   static_cast<OperationCode>(42)};
} // namespace

// Whatever the user's time format: the restart time shows exactly when the alert is not interactive, the
// operation has finished and a deadline is set; the automatic-mode suffix only for a running install,
// uninstall or manage that is not interactive.
TEST(AlertText, RestartTimeAndSuffixOnlyWhereTheyBelong)
{
    const KvTest::CThreadLanguageScope language(kEnglish);
    // Taken from whatever time format the user has, since this test forces none. An empty result
    // would make every find succeed and empty the check, hence the ASSERT.
    const std::wstring time = kDeadline.TimeOfDayText();
    ASSERT_FALSE(time.empty());
    // Built from the resource word rather than a literal; for English it reads CRLF, then
    // "Installation is running in automatic", which matches the running-install row of the table.
    const std::wstring suffixStart =
        L"\r\n" + Capitalised(OperationWord(install)) + L" is running in automatic";
    // 9 codes times 2 times 2 times 2 gives 72 alerts, each with the current moment equal to
    // kDeadline.
    for (const OperationCode op : kAllCodes)
    {
        for (const bool completed : {false, true})
        {
            for (const bool interactive : {false, true})
            {
                for (const bool withDeadline : {false, true})
                {
                    const CAlertText alert(op, completed, withDeadline ? kDeadline : CDateTime::Invalid(),
                                           interactive, kDeadline);
                    // The restart time needs all three conditions. For example, a finished,
                    // non-interactive install without a deadline shows no time.
                    const bool restart = !interactive && completed && withDeadline;
                    // The suffix goes only to running, non-interactive install, uninstall and
                    // manage; repair, upgrade, the patch codes and the cast codes never get it.
                    const bool suffix =
                        !interactive && !completed && (op == install || op == uninstall || op == manage);
                    // The streamed values name the failing combination, with the bools printed as
                    // 0 or 1.
                    EXPECT_EQ(alert.Text().find(time) != std::wstring::npos, restart)
                        << op << completed << interactive << withDeadline;
                    EXPECT_EQ(alert.Text().find(L"in automatic mode") != std::wstring::npos, suffix)
                        << op << completed << interactive << withDeadline;
                }
            }
        }
    }
    // Checks that the suffix opens a new line with the capitalised install word, not merely that
    // the phrase occurs somewhere.
    EXPECT_NE(CAlertText(install, false, CDateTime::Invalid(), false, kDeadline).Text().find(suffixStart),
              std::wstring::npos);
}

// The frame differs by language and operation, and only some frames take the supplied word. The
// Russian upgrade row includes it; the Russian manage row and the English rows leave it out.
TEST(AlertText, RestartTimeSentenceByOperation)
{
    const UserTimeFormat timeFormat(L"HH:mm:ss");
    ASSERT_TRUE(timeFormat.Applied());
    const struct
    {
        LANGID language;
        OperationCode op;
        const wchar_t* word;
        const wchar_t* sentence;
    } cases[] = {
        {kEnglish, repair, L"Repair of", L"\r\nSystem will reboot automatically at 14:35:00."},
        {kEnglish, uninstall, L"Uninstallation",
         L"\r\nThe computer will reboot automatically at 14:35:00, the session will terminate."},
        {kRussian, upgrade, L"обновление",
         L"\r\nВ 14:35:00 обновление начнется автоматически, сеанс будет завершен."},
        {kRussian, manage, L"Изменение",
         L"\r\nВ 14:35:00 перезагрузка будет выполнена автоматически, сеанс будет завершен."},
        {kSpanish, applypatch, L"Instalación de parches", L"\r\nReiniciará automáticamente a las 14:35:00."},
        {kSpanish, install, L"Instalación",
         L"\r\nA las 14:35:00 reiniciará automáticamente, sesión terminará."},
    };
    for (const auto& c : cases)
    {
        // Scoped per row, so each alert is built under its own language and the previous one is
        // back before the next row.
        const KvTest::CThreadLanguageScope language(c.language);
        // The sentence is asked for whatever the alert's own state; an interactive alert still answers.
        const CAlertText alert(c.op, false, kDeadline, true, kDeadline);
        // Each expected sentence carries its own leading CRLF, which is how it joins the preceding
        // sentence in the table rows above.
        EXPECT_EQ(alert.RestartTimeSentence(c.word), c.sentence) << c.op;
    }
}

// A restart on another day than the notice's names its date too, in the user's own date
// format, so a reader does not take tomorrow's time for today's; a deadline later today
// keeps the plain time, byte for byte.
TEST(AlertText, RestartOnAnotherDayNamesItsDate)
{
    // Both formats are forced because the expected strings use dd.MM.yyyy and HH:mm:ss.
    const UserTimeFormat timeFormat(L"HH:mm:ss");
    const UserLocaleFormat dateFormat(LOCALE_SSHORTDATE, L"dd.MM.yyyy");
    ASSERT_TRUE(timeFormat.Applied());
    ASSERT_TRUE(dateFormat.Applied());
    // Adds the minutes as a fraction of 1440; at(march15, 11, 1) is 45000 plus 661/1440 days.
    const auto at = [](double day, int hour, int minute) {
        return CDateTime(day + (hour * 60 + minute) / 1440.0);
    };
    const double march15 = 45000.0; // 15 March 2023
    const double december31 = 45291.0;
    // From 11:01, 778 minutes reach 23:59 the same day and print only the time. 779 minutes reach
    // midnight and already print the next day's date. 1500 minutes is 25 hours, giving 12:01 next
    // day; 43200 is exactly 30 days. The last row crosses into a new year from 22:00 plus 180
    // minutes.
    const struct
    {
        const char* name;
        CDateTime now;
        // The date appears once the deadline falls on a later calendar day, not once 24 hours have
        // passed.
        int32_t minutes;
        const wchar_t* shown;
    } cases[] = {
        {"later today", at(march15, 11, 1), 60, L"12:01:00"},
        {"last minute of today", at(march15, 11, 1), 778, L"23:59:00"},
        {"midnight is tomorrow", at(march15, 11, 1), 779, L"16.03.2023 00:00:00"},
        {"tomorrow", at(march15, 11, 1), 1500, L"16.03.2023 12:01:00"},
        {"in 30 days", at(march15, 11, 1), 43200, L"14.04.2023 11:01:00"},
        {"across the year's end", at(december31, 22, 0), 180, L"01.01.2024 01:00:00"},
    };
    // The time, or date and time, sits between before and after; for Russian this puts it ahead of
    // the operation word.
    const struct
    {
        LANGID language;
        OperationCode op;
        const wchar_t* word;
        const wchar_t* before;
        const wchar_t* after;
    } languages[] = {
        {kEnglish, repair, L"Repair of", L"\r\nSystem will reboot automatically at ", L"."},
        {kRussian, upgrade, L"обновление", L"\r\nВ ",
         L" обновление начнется автоматически, сеанс будет завершен."},
        {kSpanish, applypatch, L"Instalación de parches", L"\r\nReiniciará automáticamente a las ", L"."},
    };
    for (const auto& language : languages)
    {
        const KvTest::CThreadLanguageScope scope(language.language);
        for (const auto& c : cases)
        {
            // Names the case and the language in any failure, since all the loops share one test.
            SCOPED_TRACE(testing::Message() << c.name << ", language " << language.language);
            // Finished and non-interactive, with the deadline derived from this case's own now,
            // which is also the moment it is compared with.
            const CAlertText alert(language.op, true, c.now.PlusMinutes(c.minutes), false, c.now);
            EXPECT_EQ(alert.RestartTimeSentence(language.word),
                      std::wstring(language.before) + c.shown + language.after);
        }
    }
}
