#include "CheckLog.h"
#include "KvHandle.h"
#include "LogFileAccess.h"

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
    KvBase::CRegKeyHandle key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLoggerStateKey, 0, KEY_QUERY_VALUE | KvBase::kProductKeyView,
                      key.Put()) != ERROR_SUCCESS)
        return false;
    BYTE buffer[4] = {};
    DWORD size = sizeof(buffer);
    // The value's type is deliberately not asked for: whatever fits in four bytes counts.
    LSTATUS status = RegQueryValueExW(key.Get(), kLoggerStateValue, nullptr, nullptr, buffer, &size);
    return LoggerStateIsOn(status, buffer, size);
}

void CCheckLogLine::Append(std::string_view text) noexcept
{
    const size_t room = kCapacity - m_size;
    const size_t taken = text.size() < room ? text.size() : room;
    text.copy(m_text + m_size, taken);
    m_size += taken;
}

CCheckLogLine ComposeCheckLogLine(const SYSTEMTIME& t, const char* message, uint32_t value) noexcept
{
    // Same text as strftime's "%Y-%m-%d %X" in the classic locale, but independent of
    // whatever locale the host process has set in the shared C runtime.
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    char number[9];
    std::snprintf(number, sizeof(number), "%x", static_cast<unsigned>(value));

    constexpr std::string_view kEnd = "\r\n";
    const std::string_view tail = number;
    CCheckLogLine line;
    line.Append(stamp);
    line.Append(": ");
    // The value and the end of the line always fit: the message is cut where it would not.
    const size_t room = CCheckLogLine::kCapacity - line.View().size() - tail.size() - kEnd.size();
    line.Append(std::string_view(message).substr(0, room));
    line.Append(tail);
    line.Append(kEnd);
    return line;
}

void AppendLine(const wchar_t* path, std::string_view line) noexcept
{
    // FILE_APPEND_DATA makes every write land at the current end of the file, so lines
    // of concurrent checks (threads or processes) never overwrite each other. The folder
    // may have been made by any user before the suite, and the check may run elevated:
    // it is walked by handle, never created, and a file that is not plainly the log is
    // left alone (LogFileAccess.h). Nor does the open wait for another party's oplock:
    // the check's caller may be a service, and the line is not worth its time.
    KvBase::CFileHandle file =
        KvBase::OpenLogFileSafely(path, FILE_APPEND_DATA, KvBase::LogFolders::Existing);
    if (!file)
        return;
    DWORD written = 0;
    WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void CCheckLog::WriteCheckLog(const char* message, uint32_t value) const noexcept
{
    if (!m_on)
        return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    AppendLine(kCheckLogPath, ComposeCheckLogLine(now, message, value).View());
}

} // namespace Veskerapi
