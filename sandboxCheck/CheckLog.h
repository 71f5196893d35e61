// Diagnostic lines of the compatibility check, appended to a fixed text file when
// the LoggerState switch in the registry is on.
#pragma once
#include "RegistryPaths.h"

#include <windows.h>
#include <cstdint>
#include <string>

namespace Veskerapi
{

using KvBase::kLoggerStateValue;
inline constexpr const wchar_t* kLoggerStateKey = KvBase::kSandboxKeyPath;
inline constexpr wchar_t kCheckLogPath[] = L"C:\\ProgramData\\Brellin\\Sandbox\\Veskerapi.txt";

// Whether a read of LoggerState into a four-byte buffer turns the log on.
// `bytesRead` counts only when the read succeeded.
bool LoggerStateIsOn(LSTATUS readStatus, const BYTE (&buffer)[4], DWORD bytesRead);

// Reads the switch from the registry; every failure means off.
bool ReadLoggerState();

// "<yyyy-mm-dd hh:mm:ss>: <message><value in lower-case hex>\r\n", the bytes of one line.
std::string ComposeCheckLogLine(const SYSTEMTIME& localTime, const char* message, uint32_t value);

// The log of one run of the check: the switch is read once, at its start, and holds
// for every line of that run.
class CCheckLog
{
  public:
    explicit CCheckLog(bool on) : m_on(on) {}

    // Appends one line when the log is on. Failures of the file are silent; building
    // the line may throw (out of memory), which the check's own guard handles.
    void WriteCheckLog(const char* message, uint32_t value) const;

    // For the check's last-resort handler: the same, but never throws.
    void WriteCheckLogNoThrow(const char* message, uint32_t value) const noexcept;

  private:
    bool m_on;
};

// Whether `finalPath`, as GetFinalPathNameByHandleW gives it (\\?\C:\...), names the
// local path `path`; letter case does not count.
bool IsSameFinalPath(const wchar_t* finalPath, const wchar_t* path);

// Whether an open file is `path` itself: no link or other reparse point, one name
// only, and reached with no link on the way.
bool IsConfiguredFile(HANDLE file, const wchar_t* path) noexcept;

// Appends `line` to `path` in one write, unless the file there is not plainly the
// log; the folder is never created.
void AppendLine(const wchar_t* path, const std::string& line) noexcept;

} // namespace Veskerapi
