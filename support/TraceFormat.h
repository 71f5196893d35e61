// Pure text work of the trace facility: number and dump formatting, the line
// header, and the log file name rule. No system calls except FormatNumber's
// optional message lookup.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

namespace KvBase
{

// FormatNumber flags (the unit-size flags are DumpWords / DumpDwords).
constexpr uint32_t NumberHex = 0x1;
constexpr uint32_t NumberDecimal = 0x2;
constexpr uint32_t NumberBinary = 0x4;
constexpr uint32_t NumberSystemMessage = 0x400;

std::wstring FormatNumber(int32_t value, uint32_t flags);

// Title followed by rows of hexadecimal units, each row on its own line.
std::wstring BuildDumpText(const wchar_t* title, const void* data, uint32_t size, uint32_t flags);

struct LineHeaderFields
{
    SYSTEMTIME time{};
    uint32_t paramsMask = 0;
    bool showTime = false;
    bool showMilliseconds = false;
    bool commonFile = false;
    const wchar_t* name = L"";
    DWORD sessionId = 0;
    DWORD processId = 0;
    DWORD threadId = 0;
};

// Room for every header field and the level tag; the line buffer adds it to
// the message length.
constexpr size_t kLineReserve = 256;

// Writes the header and level tag (no NUL); returns the number of bytes.
size_t FormatLineHeader(const LineHeaderFields& fields, uint32_t level, char* out, size_t capacity);

// The log file name of a trace: its name (or "KvTrace" for a common file)
// with ".log" added unless it already carries a three-character extension.
std::wstring LogFileName(const std::wstring& traceName, bool commonFile);

// Directory + "\" (unless present) + file name.
std::wstring JoinLogPath(const std::wstring& directory, const std::wstring& fileName);

// The first line of each run in a trace's own log, CR LF included: product, version,
// architecture and trace name ("Korvessa 1.0.0.0 x64 KvTrayNotify"), so a log read
// later says which build wrote what follows. Characters of the name outside ASCII
// become '?'.
std::string RunHeaderLine(const std::wstring& traceName);

} // namespace KvBase
