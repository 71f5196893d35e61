/*
 * Builds one module's trace settings from HKLM. Numbers on the Trace key are defaults, the
 * module's subkey overrides them, and the key's Force values override both. The log path is then
 * the module's common file name or a folder from LogDirectory joined with a file name.
 */
#include "TraceConfig.h"
#include "KvHandle.h"
#include "TraceFormat.h"
#include "TraceImpl.h"
#include "TraceOutput.h"
#include <optional>

namespace KvBase
{
namespace
{

CRegKeyHandle OpenForQuery(HKEY parent, const wchar_t* subKey)
{
    CRegKeyHandle key;
    if (RegOpenKeyExW(parent, subKey, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
        key.Release();
    return key;
}

// A number that does not fit 4 bytes counts as absent.
std::optional<uint32_t> ReadNumber(HKEY key, const wchar_t* name)
{
    uint32_t value = 0;
    DWORD size = sizeof value;
    // The value's type is not checked: any value of at most 4 bytes fills value, and bytes it does
    // not write stay 0.
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name)
{
    wchar_t text[kMaxLogPath + 1] = {};
    // One unit less than the buffer is offered, so the last unit stays 0 and the text ends even
    // when the stored string has no terminator.
    DWORD size = kMaxLogPath * sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text);
}

void Override(uint32_t& target, std::optional<uint32_t> value)
{
    if (value)
        target = *value;
}

std::optional<std::wstring> Environment(const wchar_t* name)
{
    wchar_t value[kMaxLogPath] = {};
    DWORD length = GetEnvironmentVariableW(name, value, kMaxLogPath);
    // A result of kMaxLogPath or more is the size the value would need, so a value that did not
    // fit counts as absent, as does an empty or missing one.
    if (length == 0 || length >= kMaxLogPath)
        return std::nullopt;
    return std::wstring(value, length);
}

} // namespace

std::wstring LogDirectory(HKEY traceKey)
{
    // An empty value counts as absent: joined with the file name it would put the log
    // in the root of the current drive.
    if (auto configured = ReadText(traceKey, L"TracePath"); configured && !configured->empty())
        return *configured;
    for (const wchar_t* variable : {L"Temp", L"Tmp", L"windir"})
        if (auto value = Environment(variable))
            return *value;
    return L"C:\\";
}

bool LoadTraceConfig(const std::wstring& traceName, LoadedTraceConfig& out)
{
    CRegKeyHandle traceKey = OpenForQuery(HKEY_LOCAL_MACHINE, kTraceKeyPath);
    if (!traceKey.IsValid())
        return false;
    HKEY key = traceKey.Get();
    LoadedTraceConfig config;
    config.enableMask = ReadNumber(key, L"EnableMask").value_or(0);
    config.paramsMask = ReadNumber(key, L"ParamsMask").value_or(0);
    config.commonFileFlag = ReadNumber(key, L"CommonFileFlag").value_or(0);
    std::wstring commonFileName;

    if (CRegKeyHandle module = OpenForQuery(key, traceName.c_str()); module.IsValid())
    {
        Override(config.enableMask, ReadNumber(module.Get(), L"EnableMask"));
        Override(config.paramsMask, ReadNumber(module.Get(), L"ParamsMask"));
        Override(config.commonFileFlag, ReadNumber(module.Get(), L"CommonFileFlag"));
        Override(config.contextMask, ReadNumber(module.Get(), L"ContextMask"));
        // The name is read only when the flag is set at this point, before the Force values: a
        // ForceCommonFileFlag of 1 over a module flag of 0 leaves the name empty, so the joined
        // path is used.
        if (config.commonFileFlag != 0)
            commonFileName = ReadText(module.Get(), L"CommonFileName").value_or(L"");
    }

    Override(config.enableMask, ReadNumber(key, L"ForceEnableMask"));
    Override(config.paramsMask, ReadNumber(key, L"ForceParamsMask"));
    Override(config.commonFileFlag, ReadNumber(key, L"ForceCommonFileFlag"));
    config.sizeLimit = LogSizeLimit(ReadNumber(key, L"MaxLogSize"));
    if (ReadNumber(key, L"DisableContextFlag").value_or(0) != 0)
        config.contextMask = kAnyContext;

    if (config.commonFileFlag != 0 && !commonFileName.empty())
        config.path = commonFileName;
    else
        config.path = JoinLogPath(LogDirectory(key), LogFileName(traceName, config.commonFileFlag != 0));
    // out is written only on success; a missing Trace key leaves it as it was.
    out = std::move(config);
    return true;
}

} // namespace KvBase
