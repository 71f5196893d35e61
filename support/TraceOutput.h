// Output sinks of the trace facility: log file, console, debugger output.
#pragma once
#include "KvHandle.h"
#include "LogFileAccess.h"
#include <windows.h>
#include <cstddef>
#include <string>
#include <string_view>

namespace KvBase
{

// Longest path (with terminator) the directory walk works on.
constexpr size_t kMaxLogPath = 520;

// Written at the start of a kept log file, so each run's lines stand apart.
extern const char kLogSeparator[];
constexpr size_t kLogSeparatorLength = 74;

// Self-relative descriptor for log directories, in a zero-filled process heap
// block; an empty holder when it cannot be built.
CHeapBlock BuildLogDirectorySecurity();

// Whether `finalPath` (as GetFinalPathNameByHandleW gives it) names `path`.
using LogFileAccess::IsSamePath;

enum class LogOpen
{
    Append, // keep what is there; every write lands at the end
    Empty,  // empty the file once it is known to be the configured one
};

// Append-only handle shared for read, write and delete, or nothing when the path is
// not walked safely (LogFileAccess.h); missing folders are made with the log-folder
// descriptor. A relative path counts from the current directory.
CFileHandle OpenLogFile(const wchar_t* path, LogOpen mode);

// Opens the file at every start: emptied unless kept, with the separator
// written when asked, then the run's header when there is one.
void PrepareLogFile(const wchar_t* path, bool keepContent, bool writeSeparator, std::string_view header = {});

// Marks a log file as written by a live process for as long as the object lives
// (a named mutex per log path). Only the first process to claim a path empties
// its file at start: a later start of the same program, while the first still
// writes, appends instead of erasing what the first wrote.
class CLogFileClaim
{
  public:
    // True when this process holds the first claim on `path`, now or from an
    // earlier call for the same path.
    bool Claim(const std::wstring& path);
    void Release();

  private:
    std::wstring m_name;
    CKernelHandle m_mutex;
    bool m_first = false;
};

// The claim's object name for a log path: the same for every spelling of the
// path's letter case.
std::wstring LogClaimName(const std::wstring& path);

// One line: open, write, close, so nothing is buffered between lines.
void AppendLogLine(const wchar_t* path, const char* data, size_t length);

using DebugOutputFunction = void(__cdecl*)(const char*);
// The host executable's "KvOutputDebugString" when it exports one, otherwise
// OutputDebugStringA; resolved once per process.
DebugOutputFunction DebugOutput();

class CTraceConsole
{
  public:
    void Open(const wchar_t* title);
    void Write(const char* data, size_t length);
    void Release();
    bool IsOpen() const;

  private:
    HANDLE m_handle = nullptr;
    bool m_allocated = false;
};

} // namespace KvBase
