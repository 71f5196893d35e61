// Output sinks of the trace facility: log file, console, debugger output.
#pragma once
#include "KvHandle.h"
#include <windows.h>
#include <cstddef>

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

// Creates every missing directory of a file path (not the file name itself).
bool CreateLogDirectories(const wchar_t* path);

// Append-only handle shared for read and write; creates missing directories
// once when the first open fails.
CFileHandle OpenLogFile(const wchar_t* path, DWORD creation);

// Opens the file at every start: emptied unless kept, with the separator
// written when asked.
void PrepareLogFile(const wchar_t* path, bool keepContent, bool writeSeparator);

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
