#include "ErrorDescriptions.h"
#include "KvHandle.h"
#include "RegistryPaths.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace Veskerapi
{
namespace
{

struct DescriptionRow
{
    uint32_t code;
    const wchar_t* russian;
    const wchar_t* english;
    const wchar_t* spanish;
};

// The texts are published as they are, odd characters included: some dashes are en
// dashes (U+2013), the first letter of "сompletionKey" is a Cyrillic es (U+0441), one
// Spanish text starts with a blank and some Spanish words lack their accents. Callers
// may compare them, so they stay exactly so.
// clang-format off
constexpr DescriptionRow kDescriptions[] = {
    {0x00000000u,  // S_OK
     L"S_OK - операция завершилась успешно, результат положительный",
     L"S_OK – the operation has been successful, positive result",
     L"S_OK – operación se completó correctamente, resultado positivo"},
    {0x00000001u,  // S_FALSE
     L"S_FALSE - операция завершилась успешно, результат отрицательный",
     L"S_FALSE - the operation has been successful, negative result",
     L"S_FALSE - operación se completó correctamente, resultado negativo"},
    {0x0000007Au,  // ERROR_INSUFFICIENT_BUFFER
     L"Область данных, переданная системному вызову, слишком мала.",
     L"The data area passed to a system call is too small",
     L" El área de datos transferida a una llamada del sistema es muy pequeña"},
    {0x00000539u,  // ERROR_INVALID_SID
     L"Некорректный SID пользователя",
     L"Invalid user SID",
     L"SID de usuario incorrecto"},
    {0x80004001u,  // E_NOTIMPL
     L"Команда не поддерживается",
     L"The command is not supported",
     L"No se admite el comando"},
    {0x80004003u,  // E_POINTER
     L"E_POINTER - нулевой указатель",
     L"E_POINTER – null pointer",
     L"E_POINTER – puntero nulo"},
    {0x80070002u,  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
     L"Переданный сompletionKey не известен компоненту",
     L"Unknown сompletionKey",
     L"Clave de funcionamiento asíncrono transmitida no es conocida por el componente"},
    {0x80070103u,  // HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS), KVES_E_OUT_OF_RANGE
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
    {0xA0000007u,  // KVES_E_OS_NOT_SUPPORTED
     L"Компонент Безопасная Среда не поддерживает работу с данной операционной системой",
     L"Sandbox does not support this operating system",
     L"El componente Entorno aislado no admite este sistema operativo"},
    {0xA0000008u,  // KVES_E_LOCAL_PROTECTION_CONFIG
     L"Компонент Безопасная Среда не поддерживает работу с текущими настройками локальной защиты",
     L"Sandbox cannot operate with current Local Protection configuration",
     L"El componente Entorno aislado no puede funcionar con la configuracion actual de Proteccion local"},
};

constexpr DescriptionRow kUnknownCode = {
    0,
    L"Неизвестный код ошибки",
    L"Unknown error code",
    L"Código de error desconocido",
};
// clang-format on

const DescriptionRow& RowOf(uint32_t code)
{
    auto found = std::find_if(std::begin(kDescriptions), std::end(kDescriptions),
                              [code](const DescriptionRow& row) { return row.code == code; });
    return found != std::end(kDescriptions) ? *found : kUnknownCode;
}

} // namespace

bool IsDescriptionLanguage(uint16_t language)
{
    return language == kLangRussian || language == kLangEnglish || language == kLangSpanish;
}

std::wstring_view LookupErrorDescription(uint32_t code, uint16_t language)
{
    const DescriptionRow& row = RowOf(code);
    switch (language)
    {
    case kLangRussian:
        return row.russian;
    case kLangEnglish:
        return row.english;
    case kLangSpanish:
        return row.spanish;
    default:
        return {};
    }
}

uint16_t ReadProductLangId() noexcept
{
    KvBase::CRegKeyHandle key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ | KvBase::kProductKeyView, key.Put()) !=
        ERROR_SUCCESS)
        return 0;
    // Every locale name we know fits this buffer, so the usual call reads the value
    // once; only a longer value (which may still start with one, up to a NUL) is
    // read again at its own size.
    wchar_t text[32];
    DWORD type = 0;
    DWORD size = sizeof(text);
    LSTATUS status = RegQueryValueExW(key.Get(), kProductLocaleValue, nullptr, &type,
                                      reinterpret_cast<BYTE*>(text), &size);
    if (status == ERROR_SUCCESS)
        return type == REG_SZ
                   ? KvBase::DescriptionLanguageForLocale(std::wstring_view(text, size / sizeof(wchar_t)))
                   : 0;
    if (status != ERROR_MORE_DATA || type != REG_SZ)
        return 0;
    // Whole UTF-16 units, rounded up so an odd size still has room.
    const size_t units = (size + sizeof(wchar_t) - 1) / sizeof(wchar_t);
    // malloc, not new: out of memory is an answer here, never an exception.
    KvBase::CMallocText data(static_cast<wchar_t*>(std::malloc((units + 1) * sizeof(wchar_t))));
    if (!data)
        return 0;
    if (RegQueryValueExW(key.Get(), kProductLocaleValue, nullptr, &type, reinterpret_cast<BYTE*>(data.Get()),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return 0;
    return KvBase::DescriptionLanguageForLocale(std::wstring_view(data.Get(), size / sizeof(wchar_t)));
}

uint32_t DescribeResultCode(uint32_t code, wchar_t* buffer, uint32_t length, uint16_t language) noexcept
{
    const uint16_t resolved = IsDescriptionLanguage(language) ? language : ReadProductLangId();
    const std::wstring_view text = LookupErrorDescription(code, resolved);
    if (text.size() + 1 > length)
        return ERROR_INSUFFICIENT_BUFFER;
    // A caller that hands no buffer at all gets an error instead of a crash.
    if (buffer == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return ERROR_SUCCESS;
}

} // namespace Veskerapi
