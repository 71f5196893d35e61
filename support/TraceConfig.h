// The trace configuration as an administrator writes it under the trace service
// key: the defaults on its Trace key, a subkey per trace, and the Force values that
// override both.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace KvBase
{

constexpr uint32_t kAnyContext = 0xFFFFFFFF;

// Values read from the registry in one load, before they are published.
struct LoadedTraceConfig
{
    uint32_t enableMask = 0;
    uint32_t paramsMask = 0;
    uint32_t commonFileFlag = 0;
    uint32_t contextMask = kAnyContext;
    uint64_t sizeLimit = 0; // of each log file, in bytes
    std::wstring path;
};

// Reads the Trace key, the trace's own subkey and the Force values; false when
// the Trace key does not exist.
bool LoadTraceConfig(const std::wstring& traceName, LoadedTraceConfig& out);

// TracePath, else Temp, Tmp, windir, "C:\".
std::wstring LogDirectory(HKEY traceKey);

} // namespace KvBase
