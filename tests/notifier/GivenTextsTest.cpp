/*
 * Pins the exact wording of resource strings, one language and one id at a time. Each row of
 * kGivenTexts pairs a language table with a resource id and the text that id must load as.
 * GivenTextTable is instantiated over the whole array, so LoadsExactly runs once per row. Each run
 * puts the row's language in effect, loads the id and compares the result with the row's text as a
 * whole string. Rows share no state, and adding a row adds one more test instance. The Russian and
 * Spanish rows cover the frames, words and sentences. The legacy texts appear only in English
 * rows, and the form ids only in Russian rows.
 */
#include "ResourceText.h"
#include "ThreadLanguage.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>

using KvTest::kEnglish;
using KvTest::kRussian;
using KvTest::kSpanish;

namespace
{
// One expectation of the table and the parameter type of GivenTextTable. Several rows may share an
// id under different languages, and each such row becomes its own test instance. For example,
// IDS_WORD_INSTALL appears three times, once per table, and so yields three independent checks. A
// row for the wrong table fails only its own instance.
struct GivenText
{
    // The table the row is checked against. It is put in effect through the scope object in
    // LoadsExactly before anything is loaded, so the same id can be expected to read differently
    // per row.
    LANGID language;
    // Resource id handed to LoadResourceText under the row's language. It is also printed as a
    // plain number in the failure message, next to the language, so a failing instance can be
    // matched back to its row.
    UINT id;
    // Expected wording, compared character for character with the loaded string. Format slots such
    // as %s and %d count as ordinary characters here, because the comparison is of the raw loaded
    // text: no filling of slots happens in this check. Line breaks are written as \r\n, so a table
    // storing a bare \n would not match. A space before a break, as in several countdown texts, is
    // part of the expectation.
    const wchar_t* text;
};

// Every text whose wording is fixed, character for character (note the Cyrillic letter in the English
// "Сomputer" of the task frame and the doubled spaces).
const GivenText kGivenTexts[] = {
    {kEnglish, IDS_PROGRAM_NAME, L"KvTrayNotify"},
    {kEnglish, IDS_LEGACY_INSTALL_RUNNING,
     L"The %s software is being installed on your computer.\r\nInstallation is being performed in an "
     L"automatic mode.\r\nThe installation task was created by the security administrator.\r\nYou can "
     L"continue working on the computer.\r\nImportant! Do not switch off or restart the computer until you "
     L"receive notification that installation is complete!"},
    {kEnglish, IDS_LEGACY_UNINSTALL_RUNNING,
     L"The %s software is being removed from your computer.\r\nUninstalling is being performed in an "
     L"automatic mode.\r\nThe uninstall task was created by the security administrator.\r\nYou can continue "
     L"working on the computer.\r\nImportant! Do not switch off or restart the computer until you receive "
     L"notification that deletion is complete!"},
    {kEnglish, IDS_LEGACY_INSTALL_DONE,
     L"Installation of the %s software is complete.\r\nThe protection mechanisms will ensure your computer's "
     L"security after it is restarted.\r\nClose any open applications and restart the computer."},
    {kEnglish, IDS_LEGACY_UNINSTALL_DONE,
     L"Deletion of the %s software is complete.\r\nRestart your computer for it to work properly.\r\nClose "
     L"any open applications and restart the computer."},
    {kEnglish, IDS_LEGACY_INSTALL_RUNNING_SHORT,
     L"The %s software is being installed on your computer.\r\nImportant! Do not switch off or restart the "
     L"computer until you receive notification that installation is complete!"},
    {kEnglish, IDS_LEGACY_UNINSTALL_RUNNING_SHORT,
     L"The %s software is being deleted from your computer.\r\nYou can continue working on the "
     L"computer.\r\nImportant! Do not switch off or restart the computer until you receive notification that "
     L"deletion is complete!"},
    {kEnglish, IDS_LEGACY_INSTALL_DONE_COUNTDOWN,
     L"Installation of the %s software is complete.\r\nThe protection mechanisms will ensure your computer's "
     L"security after it is restarted.\r\nClose any open applications and restart the computer.\r\nThe "
     L"computer will automatically restart in %d minutes."},
    {kEnglish, IDS_LEGACY_INSTALL_RUNNING_TIP,
     L"%s software is being installed.\r\nImportant! Do not switch off or restart the computer until "
     L"installation is complete!"},
    {kEnglish, IDS_LEGACY_UNINSTALL_RUNNING_TIP,
     L"%s software is being deleted.\r\nImportant! Do not switch off or restart the computer until deletion "
     L"is complete!"},
    {kEnglish, IDS_LEGACY_UNINSTALL_DONE_COUNTDOWN,
     L"Deletion of the %s software is complete.\r\nRestart the computer for it to work properly.\r\nClose "
     L"any open applications and restart the computer. \r\nThe computer will automatically restart in %d "
     L"minutes."},
    {kEnglish, IDS_LEGACY_INSTALL_DONE_TIP, L"Installation of the %s software is complete."},
    {kEnglish, IDS_LEGACY_UNINSTALL_DONE_TIP, L"Deletion of the %s software is complete."},
    {kEnglish, IDS_LEGACY_PATCH_REMOVAL_RUNNING_TIP,
     L"The %s software service packs are being deleted.\r\nImportant! Do not switch off or restart the "
     L"computer until deletion is complete!"},
    {kEnglish, IDS_LEGACY_PATCH_REMOVAL_RUNNING,
     L"The %s software service packs are being deleted from your computer. Deletion is being performed in an "
     L"automatic mode. The deletion task was created by the security administrator.\r\nYou can continue "
     L"working on the computer.\r\nImportant! Do not switch off or restart the computer until you receive "
     L"notification that deletion is complete!"},
    {kEnglish, IDS_LEGACY_PATCH_REMOVAL_RUNNING_SHORT,
     L"The %s software service packs are being deleted from your computer. \r\nYou can continue working on "
     L"the computer.\r\nImportant! Do not switch off or restart the computer until you receive notification "
     L"that deletion is complete!"},
    {kEnglish, IDS_LEGACY_PATCH_REMOVAL_DONE_COUNTDOWN,
     L"Deletion of the %s software service packs is complete.\r\nRestart your computer for it to work "
     L"properly.\r\nClose any open applications and restart the computer. \r\nThe computer will "
     L"automatically restart in %d minutes."},
    {kEnglish, IDS_LEGACY_PATCH_REMOVAL_DONE,
     L"Deletion of the %s software service packs is complete.\r\nRestart your computer for it to work "
     L"properly.\r\nClose any open applications and restart the computer."},
    {kEnglish, IDS_LEGACY_PATCH_REMOVAL_DONE_TIP, L"Deletion of the %s software service packs is complete."},
    {kEnglish, IDS_LEGACY_PATCH_INSTALL_RUNNING,
     L"The %s service packs are being installed on your computer.\r\nInstallation is being performed in an "
     L"automatic mode.\r\nThe installation task was created by the security administrator.\r\nYou can "
     L"continue working on the computer.\r\nImportant! Do not switch off or restart the computer until you "
     L"receive notification that installation is complete!"},
    {kEnglish, IDS_LEGACY_PATCH_INSTALL_DONE,
     L"Installation of the %s software service packs is complete.\r\nRestart the computer to apply the "
     L"changes.\r\nClose any open applications and restart the computer."},
    {kEnglish, IDS_LEGACY_PATCH_INSTALL_DONE_COUNTDOWN,
     L"Installation of the %s software service packs is complete.\r\nRestart the computer to apply the "
     L"changes.\r\nClose any open applications and restart the computer. \r\nThe computer will automatically "
     L"restart in %d minutes."},
    {kEnglish, IDS_LEGACY_PATCH_INSTALL_RUNNING_TIP,
     L"The %s software service pack is being installed.\r\nImportant! Do not switch off or restart the "
     L"computer until installation is complete!"},
    {kEnglish, IDS_LEGACY_PATCH_INSTALL_DONE_TIP,
     L"Installation of the %s software service pack is complete."},
    {kEnglish, IDS_LEGACY_UPDATE_RUNNING_TIP,
     L"A %s software update is being installed.\r\nImportant! Do not switch off or restart the computer "
     L"until installation is complete!"},
    {kEnglish, IDS_LEGACY_UPDATE_DONE,
     L"Installation of the %s software update is complete.\r\nThe protection mechanisms will ensure your "
     L"computer's security after it is restarted.\r\nClose any open applications and restart the computer."},
    {kEnglish, IDS_LEGACY_UPDATE_DONE_COUNTDOWN,
     L"Installation of the %s software update is complete.\r\nThe protection mechanisms will ensure your "
     L"computer's security after it is restarted.\r\nClose any open applications and restart the "
     L"computer.\r\nThe computer will automatically restart in %d minutes."},
    {kEnglish, IDS_LEGACY_UPDATE_DONE_TIP, L"Installation of the %s software update is complete."},
    {kEnglish, IDS_FRAME_TASK_NEEDS_RESTART,
     L"%s%s %s will be performed on your computer. The task is created by the security "
     L"administrator.\r\nAttention!  Сomputer reboot will be required while performing the task. Save the "
     L"changes and close all programs.%s\r\nTo start performing the task, end the session or reboot the "
     L"computer."},
    {kEnglish, IDS_FRAME_RUNNING, L"%s of %s is running on your computer."},
    {kEnglish, IDS_WORD_INSTALL, L"Installation"},
    {kEnglish, IDS_WORD_UNINSTALL, L"Uninstallation"},
    {kEnglish, IDS_WORD_UPGRADE, L"Update of"},
    {kEnglish, IDS_WORD_APPLYPATCH, L"Patch installation for"},
    {kEnglish, IDS_WORD_REMOVEPATCHES, L"Patch uninstallation from"},
    {kEnglish, IDS_WORD_REPAIR, L"Repair of"},
    {kEnglish, IDS_SUFFIX_AUTOMATIC_MODE,
     L"\r\n%s is running in automatic mode by security administrator command. You can continue working on "
     L"computer.\r\nWARNING! Do not turn off or reboot your computer until installation process finished!"},
    {kEnglish, IDS_FRAME_FINISHED,
     L"%s of %s is %s.\r\nReboot of the computer is required.\r\nClose all running applications and restart "
     L"your computer."},
    {kEnglish, IDS_TIP_RUNNING, L"%s of %s is running.\r\nWARNING! Do not turn off or reboot your computer!"},
    {kEnglish, IDS_LEGACY_FRAME_FINISHED_SHORT, L"%s of %s is %s."},
    {kEnglish, IDS_COMPLETION_NEUTER, L"finished"},
    {kEnglish, IDS_COMPLETION_FEMININE, L"finished"},
    {kEnglish, IDS_WORD_MANAGE, L"changes in the composition of components"},
    {kEnglish, IDS_TIP_FINISHED, L"%s of %s is completed.\r\nRestart required for proper work."},
    {kEnglish, IDS_RESTART_SENTENCE, L"\r\nSystem will reboot automatically at %s."},
    {kEnglish, IDS_POSTPONE_10_MINUTES, L"10 minutes"},
    {kEnglish, IDS_POSTPONE_1_HOUR, L"1 hour"},
    {kEnglish, IDS_POSTPONE_4_HOURS, L"4 hour"},
    {kEnglish, IDS_RESTART_SENTENCE_SESSION,
     L"\r\nThe computer will reboot automatically at %s, the session will terminate."},
    {kEnglish, IDS_TIP_RESTART_NEEDED, L"To perform the task, you should reboot the computer."},
    {kRussian, IDS_PROGRAM_NAME, L"KvTrayNotify"},
    {kRussian, IDS_FRAME_TASK_NEEDS_RESTART,
     L"На вашем компьютере будет %s %s %s. Задание сформировано администратором безопасности.\r\nВнимание! "
     L"Во время выполнения задания потребуется перезагрузка компьютера. Сохраните результаты работы и "
     L"закройте все программы.%s\r\nЧтобы начать выполнение задания сейчас, завершите сеанс работы или "
     L"перезагрузите компьютер."},
    {kRussian, IDS_FRAME_RUNNING, L"На вашем компьютере выполняется %s  %s."},
    {kRussian, IDS_WORD_INSTALL, L"установка"},
    {kRussian, IDS_WORD_UNINSTALL, L"удаление"},
    {kRussian, IDS_WORD_UPGRADE, L"обновление"},
    {kRussian, IDS_WORD_APPLYPATCH, L"установка пакетов исправлений"},
    {kRussian, IDS_WORD_REMOVEPATCHES, L"удаление пакетов исправлений"},
    {kRussian, IDS_WORD_REPAIR, L"исправление"},
    {kRussian, IDS_SUFFIX_AUTOMATIC_MODE,
     L"\r\n%s происходит в автоматическом режиме по заданию, сформированному администратором "
     L"безопасности.\r\nВы можете продолжать работу на компьютере.\r\nВнимание! Не выключайте и не "
     L"перезагружайте компьютер до уведомления об окончании операции!"},
    {kRussian, IDS_FRAME_FINISHED,
     L"%s средства защиты %s %s.\r\nДля корректной работы компьютера требуется его "
     L"перезагрузка.\r\nЗавершите работу открытых приложений и перезагрузите компьютер."},
    {kRussian, IDS_TIP_RUNNING,
     L"Выполняется %s %s.\r\nВнимание! Не выключайте компьютер до завершения операции!"},
    {kRussian, IDS_LEGACY_FRAME_FINISHED_SHORT, L"%s средства защиты %s %s."},
    {kRussian, IDS_COMPLETION_NEUTER, L"завершено"},
    {kRussian, IDS_COMPLETION_FEMININE, L"завершена"},
    {kRussian, IDS_WORD_MANAGE, L"изменение состава компонентов"},
    {kRussian, IDS_FORM_FEMININE, L"выполнена"},
    {kRussian, IDS_FORM_NEUTER, L"выполнено"},
    {kRussian, IDS_TIP_FINISHED,
     L"Выполнено: %s %s.\r\nДля корректной работы компьютера требуется его перезагрузка."},
    {kRussian, IDS_RESTART_SENTENCE, L"\r\nВ %s %s начнется автоматически, сеанс будет завершен."},
    {kRussian, IDS_POSTPONE_10_MINUTES, L"10 минут"},
    {kRussian, IDS_POSTPONE_1_HOUR, L"1 час"},
    {kRussian, IDS_POSTPONE_4_HOURS, L"4 часа"},
    {kRussian, IDS_RESTART_SENTENCE_SESSION,
     L"\r\nВ %s перезагрузка будет выполнена автоматически, сеанс будет завершен."},
    {kRussian, IDS_TIP_RESTART_NEEDED, L"Для выполнения задания требуется перезагрузить компьютер."},
    {kSpanish, IDS_PROGRAM_NAME, L"KvTrayNotify"},
    {kSpanish, IDS_FRAME_TASK_NEEDS_RESTART,
     L"%s%s de %s se realizará en su equipo. La tarea fue formada por administrador de seguridad.\r\n "
     L"¡Atención! Hay que reiniciar el equipo durante la ejecución de la tarea. Guarde los resultados y "
     L"cierre todos los programas.%s\r\nPara iniciar la ejecución de la tarea ahora termine la sesión o "
     L"reinicie el equipo."},
    {kSpanish, IDS_FRAME_RUNNING, L"%s de %s se está ejecutando en su equipo."},
    {kSpanish, IDS_WORD_INSTALL, L"Instalación"},
    {kSpanish, IDS_WORD_UNINSTALL, L"Eliminación"},
    {kSpanish, IDS_WORD_UPGRADE, L"Actualización"},
    {kSpanish, IDS_WORD_APPLYPATCH, L"Instalación de parches"},
    {kSpanish, IDS_WORD_REMOVEPATCHES, L"Eliminación de parches"},
    {kSpanish, IDS_WORD_REPAIR, L"Reparación"},
    {kSpanish, IDS_SUFFIX_AUTOMATIC_MODE,
     L"\r\n%s se ejecuta en modo automático por el administrador de seguridad del sistema.\r\nPuede "
     L"continuar trabajando en su equipo.\r\n¡ADVERTENCIA! No apague o reinicie el equipo hasta que el "
     L"proceso de instalación haya terminado."},
    {kSpanish, IDS_FRAME_FINISHED,
     L"%s de %s se está %s.\r\nSe requiere reiniciar el equipo.\r\nCierre todas las aplicaciones en "
     L"ejecución y reinicie el equipo."},
    {kSpanish, IDS_TIP_RUNNING,
     L"%s de %s está ejecutando.\r\n¡ADVERTENCIA! No apague o reinicie el equipo!"},
    {kSpanish, IDS_LEGACY_FRAME_FINISHED_SHORT, L"%s de %s está %s."},
    {kSpanish, IDS_COMPLETION_NEUTER, L"terminado"},
    {kSpanish, IDS_COMPLETION_FEMININE, L"terminado"},
    {kSpanish, IDS_WORD_MANAGE, L"cambios en la composición de los componentes"},
    {kSpanish, IDS_TIP_FINISHED, L"Completado: %s %s.\r\nReinicio necesario para un trabajo correcto."},
    {kSpanish, IDS_RESTART_SENTENCE, L"\r\nReiniciará automáticamente a las %s."},
    {kSpanish, IDS_POSTPONE_10_MINUTES, L"10 minutos"},
    {kSpanish, IDS_POSTPONE_1_HOUR, L"1 hora"},
    {kSpanish, IDS_POSTPONE_4_HOURS, L"4 horas"},
    {kSpanish, IDS_RESTART_SENTENCE_SESSION, L"\r\nA las %s reiniciará automáticamente, sesión terminará."},
    {kSpanish, IDS_TIP_RESTART_NEEDED, L"Para ejecución de la tarea hay que reiniciar el equipo."},
};

// Has an empty body: it exists only to bind GivenText as the parameter type for TEST_P. It holds
// no fixture state and does no setup, so every instance starts the same way and depends only on
// its own row. The language is chosen per test instead of in a shared SetUp.
class GivenTextTable : public testing::TestWithParam<GivenText>
{
};

// Checks one row; GetParam returns the element of kGivenTexts that this instance was created for.
// The test never modifies the row, and a failure affects only this instance, so the other rows
// still run and report on their own.
TEST_P(GivenTextTable, LoadsExactly)
{
    // The scope is a named local, so it lives until the end of the test body and whatever it
    // establishes covers the load on the next line. An unnamed temporary of the same type would be
    // destroyed at the end of its own statement, before the load ran. It is constructed before the
    // load is called, which is the order the check needs.
    const KvTest::CThreadLanguageScope language(GetParam().language);
    // EXPECT_EQ compares the returned std::wstring with the row's const wchar_t* by content, so
    // equality needs the same length and the same characters throughout. One missing doubled
    // space, a different break or a letter from another alphabet makes the check fail. LANGID and
    // UINT both stream as integers, so the message names the row numerically.
    EXPECT_EQ(LoadResourceText(GetParam().id), GetParam().text)
        << GetParam().language << " " << GetParam().id;
}

// ValuesIn creates one instance per array element, named by the element's index under the Tables
// prefix. Inserting a row in the middle of kGivenTexts shifts the index of every later row. The
// array size sets the number of instances, so an empty array would instantiate nothing.
INSTANTIATE_TEST_SUITE_P(Tables, GivenTextTable, testing::ValuesIn(kGivenTexts));
} // namespace
