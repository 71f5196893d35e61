// SandErrorDescription through the built DLL: every text in every language, the
// buffer rule, and the product language from the registry.
#include "RegistryPaths.h"
#include "IatPatch.h"
#include "CheckScenario.h"
#include "SandboxTestSupport.h"
#include "Veskerapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace KvSandboxTest;

namespace
{

// The three language ids the tests pass explicitly. Other values, among them 0, 1031 and one past
// kRussian, make the DLL take the language from ProductLocale in the registry, as the tests below
// show.
constexpr WORD kRussian = 1049;
constexpr WORD kEnglish = 1033;
constexpr WORD kSpanish = 3082;
// Every unit of a test buffer starts with this fill value, so any unit that still holds it was
// never written by the DLL.
constexpr wchar_t kUntouched = 0xBEEF;

// One error code with its expected text in each language; kColumns picks the language column
// through a member pointer.
struct Row
{
    DWORD code;
    const wchar_t* russian;
    const wchar_t* english;
    const wchar_t* spanish;
};

// The published texts; the last rows are codes without a row of their own.
// clang-format off
const Row kRows[] = {
    {0x00000000u,
     L"S_OK - операция завершилась успешно, результат положительный",
     L"S_OK – the operation has been successful, positive result",
     L"S_OK – operación se completó correctamente, resultado positivo"},
    {0x00000001u,
     L"S_FALSE - операция завершилась успешно, результат отрицательный",
     L"S_FALSE - the operation has been successful, negative result",
     L"S_FALSE - operación se completó correctamente, resultado negativo"},
    {0x0000007Au,
     L"Область данных, переданная системному вызову, слишком мала.",
     L"The data area passed to a system call is too small",
     L" El área de datos transferida a una llamada del sistema es muy pequeña"},
    {0x00000539u,
     L"Некорректный SID пользователя",
     L"Invalid user SID",
     L"SID de usuario incorrecto"},
    {0x80004001u,
     L"Команда не поддерживается",
     L"The command is not supported",
     L"No se admite el comando"},
    {0x80004003u,
     L"E_POINTER - нулевой указатель",
     L"E_POINTER – null pointer",
     L"E_POINTER – puntero nulo"},
    {0x80070002u,
     L"Переданный сompletionKey не известен компоненту",
     L"Unknown сompletionKey",
     L"Clave de funcionamiento asíncrono transmitida no es conocida por el componente"},
    {0x80070103u,
     L"KVES_E_OUT_OF_RANGE - выход за границы множества",
     L"KVES_E_OUT_OF_RANGE – out of range",
     L"KVES_E_OUT_OF_RANGE - Fuera de alcance"},
    {0xA0000001u,
     L"Ошибка при обращении к сервису",
     L"Error while calling the service",
     L"Error al acceder al servicio"},
    {0xA0000002u,
     L"Некорректный блок данных с конфигурацией",
     L"Invalid data block with configuration",
     L"Bloque de datos incorrecto con configuración"},
    {0xA0000003u,
     L"Ошибка при чтении xml-документа",
     L"Error while reading the xml document",
     L"Error al leer el fichero XML"},
    {0xA0000004u,
     L"Неизвестный фильтр при составлении отчета",
     L"Unknown filter while generating a report",
     L"Filtro desconocido al generar un informe"},
    {0xA0000005u,
     L"Обновление завершилось с ошибкой",
     L"Update failed",
     L"Actualización fallida"},
    {0xA0000006u,
     L"Ошибка при обращении к реестру",
     L"Error while accessing the registry",
     L"Error de acceso al registro"},
    {0xA0000007u,
     L"Компонент Безопасная Среда не поддерживает работу с данной операционной системой",
     L"Sandbox does not support this operating system",
     L"El componente Entorno aislado no admite este sistema operativo"},
    {0xA0000008u,
     L"Компонент Безопасная Среда не поддерживает работу с текущими настройками локальной защиты",
     L"Sandbox cannot operate with current Local Protection configuration",
     L"El componente Entorno aislado no puede funcionar con la configuracion actual de Proteccion local"},
    {0x00000002u,
     L"Неизвестный код ошибки",
     L"Unknown error code",
     L"Código de error desconocido"},
    {0xA0000009u, L"Неизвестный код ошибки", L"Unknown error code", L"Código de error desconocido"},
    {0xFFFFFFFFu, L"Неизвестный код ошибки", L"Unknown error code", L"Código de error desconocido"},
    {0x80070005u, L"Неизвестный код ошибки", L"Unknown error code", L"Código de error desconocido"},
    {0x00000003u, L"Неизвестный код ошибки", L"Unknown error code", L"Código de error desconocido"},
};
// clang-format on

struct Described
{
    // The DLL's return code for the call; the text, if any, is in buffer.
    DWORD status;
    std::vector<wchar_t> buffer;
};

// The buffer gets max(capacity, length) units, so it is never smaller than the length passed.
// Units past the length stay kUntouched and show any write beyond it. With length 97 and capacity
// 97 the vector is exactly 97 units.
__attribute__((noinline)) Described Describe(DWORD code, DWORD length, WORD language, size_t capacity = 128)
{
    Described result{0, std::vector<wchar_t>(std::max<size_t>(capacity, length), kUntouched)};
    result.status = SandErrorDescription(code, result.buffer.data(), length, language);
    return result;
}

std::wstring TextOf(const Described& described)
{
    // Reads up to the first NUL the DLL wrote.
    return std::wstring(described.buffer.data());
}

// True only if the call wrote nothing at all, not even a terminator.
bool Untouched(const Described& described)
{
    return std::all_of(described.buffer.begin(), described.buffer.end(),
                       [](wchar_t c) { return c == kUntouched; });
}

// Pairs a language id with the Row member holding that language's text; row.*column.text selects
// it.
struct LanguageColumn
{
    WORD language;
    const wchar_t* Row::*text;
};
// Used to walk every language for each row, so the tests cover all 21 rows in all three languages.
const LanguageColumn kColumns[] = {
    {kRussian, &Row::russian}, {kEnglish, &Row::english}, {kSpanish, &Row::spanish}};

} // namespace

TEST(SandErrorDescription, EveryRowInEveryLanguageWithExactFitAndOneShort)
{
    for (const Row& row : kRows)
        for (const LanguageColumn& column : kColumns)
        {
            const std::wstring expected = row.*column.text;
            SCOPED_TRACE(testing::Message() << std::hex << row.code << " in " << std::dec << column.language);
            // The length counts the terminator. "Update failed" has 13 units, so fit is 14, and
            // buffer[14] must still be kUntouched afterwards.
            const DWORD fit = static_cast<DWORD>(expected.size() + 1);

            Described exact = Describe(row.code, fit, column.language);
            ASSERT_EQ(exact.status, static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(TextOf(exact), expected);
            // Only the text and its terminator are written.
            EXPECT_EQ(exact.buffer[fit], kUntouched);

            // The buffer still has 128 units here, so the DLL must refuse because of the length
            // passed, not the real space. It must write no partial text.
            Described oneShort = Describe(row.code, fit - 1, column.language);
            EXPECT_EQ(oneShort.status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_TRUE(Untouched(oneShort));
        }
}

TEST(SandErrorDescription, NinetySevenUnitsHoldEveryText)
{
    size_t longest = 0;
    for (const Row& row : kRows)
        for (const LanguageColumn& column : kColumns)
        {
            // Capacity 97 makes the vector exactly 97 units long, so a write past the length would
            // go outside it.
            EXPECT_EQ(Describe(row.code, 97, column.language, 97).status, static_cast<DWORD>(ERROR_SUCCESS));
            longest = std::max(longest, std::wstring(row.*column.text).size());
        }
    // Pins the longest text at 96 units, so 97 is the smallest length that holds every text with
    // its terminator.
    EXPECT_EQ(longest, 96u);
}

// The odd characters that callers comparing texts rely on.
TEST(SandErrorDescription, KeepsEnDashesCyrillicEsAndLeadingBlank)
{
    // A character expected at one position in one code's text in one language.
    struct Mark
    {
        DWORD code;
        WORD language;
        size_t position;
        wchar_t character;
    };
    // Some texts use an en dash (U+2013) and some a plain hyphen. For 0x80070002 the first letter
    // of "сompletionKey" is a Cyrillic es (U+0441). The Spanish text for 0x7A starts with a blank.
    // For example, "S_OK – …" has S, _, O, K and a space at 0 to 4, so the dash is at 5.
    const Mark marks[] = {
        {0x00000000, kEnglish, 5, L'\x2013'},  {0x00000000, kSpanish, 5, L'\x2013'},
        {0x00000000, kRussian, 5, L'-'},       {0x80004003, kEnglish, 10, L'\x2013'},
        {0x80004003, kSpanish, 10, L'\x2013'}, {0x80004003, kRussian, 10, L'-'},
        {0x80070103, kEnglish, 20, L'\x2013'}, {0x80070103, kRussian, 20, L'-'},
        {0x80070103, kSpanish, 20, L'-'},      {0x00000001, kEnglish, 8, L'-'},
        {0x80070002, kRussian, 11, L'\x0441'}, {0x80070002, kEnglish, 8, L'\x0441'},
        {0x0000007A, kSpanish, 0, L' '},
    };
    for (const Mark& mark : marks)
    {
        SCOPED_TRACE(testing::Message() << std::hex << mark.code << " in " << std::dec << mark.language);
        const std::wstring text = TextOf(Describe(mark.code, 128, mark.language));
        // Guards the index, so a short text fails here instead of being read past its end.
        ASSERT_GT(text.size(), mark.position);
        EXPECT_EQ(text[mark.position], mark.character);
    }
    // Only the Russian text for 0x7A ends in a period.
    EXPECT_EQ(TextOf(Describe(0x0000007A, 128, kRussian)).back(), L'.');
    EXPECT_NE(TextOf(Describe(0x0000007A, 128, kEnglish)).back(), L'.');
    EXPECT_NE(TextOf(Describe(0x0000007A, 128, kSpanish)).back(), L'.');
}

TEST(SandErrorDescription, NullBufferIsRefusedNotWritten)
{
    // A null buffer with room is refused. With length 0 the call instead reports a buffer too
    // small.
    EXPECT_EQ(SandErrorDescription(0, nullptr, 128, kEnglish), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A size probe that cannot fit still answers as before.
    EXPECT_EQ(SandErrorDescription(0, nullptr, 0, kEnglish), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// ---------------------------------------------------------------- product language

namespace
{

using KvBase::kProductKeyPath;

// One stored ProductLocale value, byte for byte, and the language column it should resolve to.
struct RegistryLanguageCase
{
    const char* name;
    DWORD type;                    // REG_NONE: value missing
    std::wstring bytes;            // raw data as UTF-16 units (may hold NULs, may lack the final one)
    const wchar_t* Row::*expected; // nullptr: no language resolved
};

// Matching ignores ASCII case but needs the exact name. The value ends at its first NUL and needs
// no terminator, so "LongValueEndsAtFirstNul" (206 units) still resolves to Spanish. Only REG_SZ
// counts. Blanks, extra characters, full-width letters and other locales resolve to nothing.
const RegistryLanguageCase kRegistryCases[] = {
    {"UpperCaseRussian", REG_SZ, std::wstring(L"RU-RU", 6), &Row::russian},
    {"EnglishMixedCase", REG_SZ, std::wstring(L"en-US", 6), &Row::english},
    {"SpanishLowerCase", REG_SZ, std::wstring(L"es-es", 6), &Row::spanish},
    {"WithoutTerminator", REG_SZ, std::wstring(L"es-ES", 5), &Row::spanish},
    {"TextEndsAtFirstNul", REG_SZ, std::wstring(L"en-us\0de-de\0", 12), &Row::english},
    {"LongValueEndsAtFirstNul", REG_SZ, std::wstring(L"es-ES\0", 6) + std::wstring(200, L'x'), &Row::spanish},
    {"LongValueWithoutNul", REG_SZ, L"ru-RU" + std::wstring(200, L'x'), nullptr},
    {"OtherLocale", REG_SZ, std::wstring(L"de-DE", 6), nullptr},
    {"LanguageOnly", REG_SZ, std::wstring(L"ru", 3), nullptr},
    {"LongerName", REG_SZ, std::wstring(L"ru-ru-x", 8), nullptr},
    {"TrailingBlank", REG_SZ, std::wstring(L"ru-ru ", 7), nullptr},
    {"LeadingBlank", REG_SZ, std::wstring(L" en-us", 7), nullptr},
    {"FullWidthLettersAreNotFolded", REG_SZ, std::wstring(L"\xFF32\xFF35-ru", 6), nullptr},
    {"Empty", REG_SZ, std::wstring(L"", 1), nullptr},
    {"ExpandableStringIsNotAccepted", REG_EXPAND_SZ, std::wstring(L"ru-RU", 6), nullptr},
    {"NumberIsNotAccepted", REG_DWORD, std::wstring(L"\x0419\0", 2), nullptr},
    {"Missing", REG_NONE, std::wstring(), nullptr},
};

class RegistryLanguage : public testing::TestWithParam<RegistryLanguageCase>
{
  protected:
    // Restores ProductLocale after each case.
    CRegistryScope m_locale{kProductKeyPath, L"ProductLocale"};
};

DWORD StoredSize(const wchar_t* keyPath, const wchar_t* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | KvBase::kProductKeyView, &key) !=
        ERROR_SUCCESS)
        return 0;
    // With no data buffer the query only fills in the value's size in bytes, which is left 0 if
    // the query fails.
    DWORD size = 0;
    RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    return size;
}

// With no column the case resolves no language, and the expected text is empty.
std::wstring ExpectedText(const Row& row, const wchar_t* Row::*column)
{
    return column ? row.*column : L"";
}

} // namespace

TEST_P(RegistryLanguage, ResolvesOtherLanguageIdsFromProductLocale)
{
    const RegistryLanguageCase& c = GetParam();
    // REG_NONE stands for a missing value, so it is deleted rather than written.
    if (c.type == REG_NONE)
        m_locale.Delete();
    else
    {
        // A unit that is not NUL after the data keeps the platform from adding a terminator.
        const std::wstring source = c.bytes + L'x';
        // Only c.bytes is stored, never the appended 'x'. "es-ES" with 5 units stores 10 bytes and
        // no terminator.
        const DWORD size = static_cast<DWORD>(c.bytes.size() * sizeof(wchar_t));
        m_locale.Set(c.type, source.data(), size);
        // Confirms that the stored size is exactly what was asked for, with no terminator added.
        ASSERT_EQ(StoredSize(kProductKeyPath, L"ProductLocale"), size);
    }

    // Three ids that are not explicit languages, asked for three rows: row 0 (0x0), row 14
    // (0xA0000007) and row 16 (an unknown code's text). When no language resolves, the call still
    // succeeds with an empty text.
    for (WORD language : {WORD{0}, WORD{1031}, WORD{0x0419 + 1}})
        for (const Row& row : {kRows[0], kRows[14], kRows[16]})
        {
            SCOPED_TRACE(testing::Message() << std::hex << row.code << " asking " << std::dec << language);
            const std::wstring expected = ExpectedText(row, c.expected);
            Described described = Describe(row.code, 128, language);
            EXPECT_EQ(described.status, static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(TextOf(described), expected);
        }
}

// Each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(ProductLocale, RegistryLanguage, testing::ValuesIn(kRegistryCases),
                         [](const testing::TestParamInfo<RegistryLanguageCase>& test) {
                             return test.param.name;
                         });

// When no language resolves, one unit is enough for the lone terminator. Zero units give
// ERROR_INSUFFICIENT_BUFFER and leave the buffer unwritten.
TEST(SandErrorDescription, UnresolvedLanguageGivesJustTheTerminator)
{
    CRegistryScope locale(kProductKeyPath, L"ProductLocale");
    locale.SetString(L"de-DE");

    Described one = Describe(0xA0000007, 1, 1031);
    EXPECT_EQ(one.status, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(one.buffer[0], L'\0');
    EXPECT_EQ(one.buffer[1], kUntouched);

    Described none = Describe(0xA0000007, 0, 1031);
    EXPECT_EQ(none.status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(Untouched(none));
}

TEST(SandErrorDescription, ReadsProductLocaleAfreshOnEveryCall)
{
    CRegistryScope locale(kProductKeyPath, L"ProductLocale");
    locale.SetString(L"ru-RU");
    // kRows[12] is the 0xA0000005 row.
    EXPECT_EQ(TextOf(Describe(0xA0000005, 128, 0)), kRows[12].russian);
    locale.SetString(L"es-ES");
    EXPECT_EQ(TextOf(Describe(0xA0000005, 128, 0)), kRows[12].spanish);
    locale.Delete();
    // With the value deleted, no language resolves and the text is empty.
    EXPECT_EQ(TextOf(Describe(0xA0000005, 128, 0)), L"");
}

namespace
{
// Counters for the patched imports; each test resets the one it checks right before its call.
int g_registryOpens = 0;
// The access of every open of a key under the product's key.
std::vector<REGSAM> g_productKeyAccess;
// Records the access only for subkeys that start with the product key path, compared without case,
// and then calls the real function, so the DLL's behaviour is unchanged.
LSTATUS WINAPI CountingRegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY key)
{
    ++g_registryOpens;
    if (subKey && _wcsnicmp(subKey, KV_PRODUCT_KEY_PATH, wcslen(KV_PRODUCT_KEY_PATH)) == 0)
        g_productKeyAccess.push_back(access);
    return RegOpenKeyExW(root, subKey, options, access, key);
}

int g_valueReads = 0;
LSTATUS WINAPI CountingRegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                        LPDWORD size)
{
    // Counts every value query the DLL makes while patched.
    ++g_valueReads;
    return RegQueryValueExW(key, name, reserved, type, data, size);
}
} // namespace

// Exactly one query per call, so the locale is read with no separate size query before the data
// read.
TEST(SandErrorDescription, ProductLanguageIsReadOncePerCall)
{
    CRegistryScope locale(kProductKeyPath, L"ProductLocale");
    locale.SetString(L"es-ES");
    KvTest::ScopedImportPatch patch(GetModuleHandleW(L"Veskerapi.dll"), "advapi32.dll", "RegQueryValueExW",
                                    reinterpret_cast<void*>(&CountingRegQueryValueExW));
    // Without an active patch the count below would prove nothing.
    ASSERT_TRUE(patch.Active());
    g_valueReads = 0;
    EXPECT_EQ(TextOf(Describe(0xA0000005, 128, 0)), kRows[12].spanish);
    EXPECT_EQ(g_valueReads, 1);
}

// The product's values (its locale, the log switch) are read from the 64-bit registry
// view, where the suite's 64-bit installer writes them, in a 32-bit host as well.
TEST(SandErrorDescription, ProductValuesAreReadFromThe64BitView)
{
    // Turning the log switch on makes RunCheck read it. Describe reads the locale, so two opens
    // under the product key are expected.
    KvSandboxTest::CCheckScenario scenario;
    scenario.loggerState.SetDword(1);
    CRegistryScope locale(kProductKeyPath, L"ProductLocale");
    locale.SetString(L"en-US");
    KvTest::ScopedImportPatch patch(GetModuleHandleW(L"Veskerapi.dll"), "advapi32.dll", "RegOpenKeyExW",
                                    reinterpret_cast<void*>(&CountingRegOpenKeyExW));
    ASSERT_TRUE(patch.Active());
    g_productKeyAccess.clear();
    Describe(0xA0000004, 128, 0);
    KvSandboxTest::RunCheck();
    // The streamed message names the two reads expected.
    ASSERT_EQ(g_productKeyAccess.size(), 2u) << "the locale and the log switch";
    for (REGSAM access : g_productKeyAccess)
        EXPECT_EQ(access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY), static_cast<REGSAM>(KEY_WOW64_64KEY));
}

namespace
{
// The product locale as one registry view holds it; empty when it holds none.
std::wstring StoredLocale(REGSAM view)
{
    // The size leaves out the last unit, so the zeroed array always keeps a terminator even when
    // the value fills the rest.
    wchar_t text[32] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKeyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return {};
    const LSTATUS status =
        RegQueryValueExW(key, L"ProductLocale", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    // Any failure, whether a missing value or one too long for the array, gives an empty string.
    return status == ERROR_SUCCESS ? std::wstring(text) : std::wstring();
}

bool RunsUnderWow64()
{
    BOOL wow64 = FALSE;
    // A failing IsWow64Process counts as not WoW64.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}
} // namespace

// Under WoW64 HKLM\SOFTWARE has a second view for 32-bit programs (WOW6432Node), the one
// a 32-bit host sees by default. The description's language comes from the 64-bit view
// alone: the real registry of the prefix is written in one view at a time. In the x86
// build (sandbox_test_x86) the DLL and its host are 32-bit; the x64 build runs it too.
TEST(SandErrorDescription, LanguageComesFromThe64BitViewNotFromWow6432Node)
{
    // A 32-bit host sees two views only under WoW64, so the x86 run requires it.
    if (sizeof(void*) == 4)
    {
        ASSERT_TRUE(RunsUnderWow64()) << "a 32-bit host must run under WoW64 here";
    }
    // Each scope writes and restores the value in its own view.
    CRegistryScope native(kProductKeyPath, L"ProductLocale", KEY_WOW64_64KEY);
    CRegistryScope wow32(kProductKeyPath, L"ProductLocale", KEY_WOW64_32KEY);

    ASSERT_EQ(native.SetString(L"es-ES"), ERROR_SUCCESS);
    ASSERT_EQ(wow32.SetString(L"en-US"), ERROR_SUCCESS);
    // Two values in two places, or this test would prove nothing.
    ASSERT_EQ(StoredLocale(KEY_WOW64_64KEY), L"es-ES");
    ASSERT_EQ(StoredLocale(KEY_WOW64_32KEY), L"en-US");
    // Only the 64-bit value, Spanish, is used even though the 32-bit view says en-US.
    EXPECT_EQ(TextOf(Describe(0xA0000005, 128, 0)), kRows[12].spanish);

    // Only in the 32-bit view: no product language, whatever that view says.
    native.Delete();
    ASSERT_EQ(StoredLocale(KEY_WOW64_64KEY), L"");
    ASSERT_EQ(wow32.SetString(L"ru-RU"), ERROR_SUCCESS);
    // With only the 32-bit view set, both language 0 and 1031 give empty text.
    EXPECT_EQ(TextOf(Describe(0xA0000005, 128, 0)), L"");
    EXPECT_EQ(TextOf(Describe(0xA0000005, 128, 1031)), L"");

    // Only in the 64-bit view: that one.
    wow32.Delete();
    ASSERT_EQ(native.SetString(L"ru-RU"), ERROR_SUCCESS);
    // Set in the 64-bit view alone, the locale resolves to Russian.
    EXPECT_EQ(TextOf(Describe(0xA0000005, 128, 0)), kRows[12].russian);
}

TEST(SandErrorDescription, ExplicitLanguageNeverTouchesTheRegistry)
{
    KvTest::ScopedImportPatch patch(GetModuleHandleW(L"Veskerapi.dll"), "advapi32.dll", "RegOpenKeyExW",
                                    reinterpret_cast<void*>(&CountingRegOpenKeyExW));
    ASSERT_TRUE(patch.Active());
    g_registryOpens = 0;
    for (WORD language : {kRussian, kEnglish, kSpanish})
        Describe(0xA0000004, 128, language);
    EXPECT_EQ(g_registryOpens, 0);
    Describe(0xA0000004, 128, 1031);
    // 1031 is not one of the three languages, so the DLL opens the key once to read the locale.
    EXPECT_EQ(g_registryOpens, 1);
}
