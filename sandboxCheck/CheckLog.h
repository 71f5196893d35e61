// Diagnostic lines of the compatibility check, appended to a fixed text file when
// the LoggerState switch in the registry is on.
#pragma once
#include "RegistryPaths.h"

#include <windows.h>
#include <cstdint>
#include <string_view>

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

// The bytes of one line, made without the heap: the check runs inside suite
// processes that may be out of memory, and a line about a refusal is worth writing
// then too. A message too long for it is cut, the line still ends with CR LF.
class CCheckLogLine
{
  public:
    static constexpr size_t kCapacity = 256;
    std::string_view View() const { return std::string_view(m_text, m_size); }
    void Append(std::string_view text) noexcept;

  private:
    char m_text[kCapacity] = {};
    size_t m_size = 0;
};

// "<yyyy-mm-dd hh:mm:ss>: <message><value in lower-case hex>\r\n".
CCheckLogLine ComposeCheckLogLine(const SYSTEMTIME& localTime, const char* message, uint32_t value) noexcept;

// The log of one run of the check: the switch is read once, at its start, and holds
// for every line of that run.
class CCheckLog
{
  public:
    explicit CCheckLog(bool on) : m_on(on) {}

    // Appends one line when the log is on. Failures of the file are silent.
    void WriteCheckLog(const char* message, uint32_t value) const noexcept;

  private:
    bool m_on;
};

// Appends `line` to `path` in one write, unless the file there is not plainly the
// log; the folder is never created.
void AppendLine(const wchar_t* path, std::string_view line) noexcept;

} // namespace Veskerapi
