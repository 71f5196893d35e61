#include "CheckLog.h"
#include "Handles.h"

#include <cstdio>

namespace Veskerapi
{

bool LoggerStateIsOn(LSTATUS readStatus, const BYTE (&buffer)[4], DWORD bytesRead)
{
    if (readStatus != ERROR_SUCCESS)
        return false; // missing, unreadable, or longer than four bytes
    // A value shorter than four bytes counts by the bytes it has, as the low-order
    // bytes of the number: 01 is on, 00 and an empty value are off. The rest of the
    // buffer is zero, so it never turns the log on by itself.
    uint32_t number = 0;
    for (DWORD i = 0; i < bytesRead && i < sizeof(buffer); ++i)
        number |= static_cast<uint32_t>(buffer[i]) << (8 * i);
    return number != 0;
}

bool ReadLoggerState()
{
    CRegKey key;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kLoggerStateKey, key.put()) != ERROR_SUCCESS)
        return false;
    BYTE buffer[4] = {};
    DWORD size = sizeof(buffer);
    // The value's type is deliberately not asked for: whatever fits in four bytes counts.
    LSTATUS status = RegQueryValueExW(key.get(), kLoggerStateValue, nullptr, nullptr, buffer, &size);
    return LoggerStateIsOn(status, buffer, size);
}

std::string ComposeCheckLogLine(const SYSTEMTIME& t, const char* message, uint32_t value)
{
    // Same text as strftime's "%Y-%m-%d %X" in the classic locale, but independent of
    // whatever locale the host process has set in the shared C runtime.
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    char number[9];
    std::snprintf(number, sizeof(number), "%x", static_cast<unsigned>(value));

    std::string line;
    line.reserve(64);
    line += stamp;
    line += ": ";
    line += message;
    line += number;
    line += "\r\n";
    return line;
}

void AppendLine(const wchar_t* path, const std::string& line) noexcept
{
    // FILE_APPEND_DATA makes every write land at the current end of the file, so lines
    // of concurrent checks (threads or processes) never overwrite each other; sharing
    // everything lets any reader or writer in.
    CFile file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void CCheckLog::WriteCheckLog(const char* message, uint32_t value) const
{
    if (!m_on)
        return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    AppendLine(kCheckLogPath, ComposeCheckLogLine(now, message, value));
}

void CCheckLog::WriteCheckLogNoThrow(const char* message, uint32_t value) const noexcept
{
    try
    {
        WriteCheckLog(message, value);
    }
    catch (...)
    {
        // Nothing left to report to: the line is dropped.
    }
}

} // namespace Veskerapi
