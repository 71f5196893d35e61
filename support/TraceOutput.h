// Output sinks of the trace facility: log file, console, debugger output.
#pragma once
#include "KvHandle.h"
#include "LogFileAccess.h"
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The long form of a full path, whether or not it exists yet: the long form of its
// deepest existing folder, then the rest as given. `longName` is the platform's answer
// for a path that exists (GetLongPathNameW), nothing for one that does not.
using LongNameFunction = std::optional<std::wstring> (*)(const std::wstring&);
std::wstring LongForm(const std::wstring& full, LongNameFunction longName);

// The claim's object name for a log path: the same for every spelling of the
// path (letter case, short names), whether the file exists yet or not.
std::wstring LogClaimName(const std::wstring& path);

// Size of a log file: MaxLogSize on the Trace key, in bytes. Absent, 10 MB; a smaller
// value than 64 KB counts as 64 KB, so a file is never rolled over line by line.
constexpr uint64_t kDefaultLogSizeLimit = 10ull * 1024 * 1024;
constexpr uint64_t kLeastLogSizeLimit = 64ull * 1024;
uint64_t LogSizeLimit(std::optional<uint32_t> configured);

enum class LogWrite
{
    Append,        // the bytes fit the file
    RollOverFirst, // the file becomes the rolled-over copy, the bytes start a new one
};

// Whether `bytes` more fit a file of `fileSize` under `limit`. A file with nothing in
// it takes any line, however long.
LogWrite PlanLogWrite(uint64_t fileSize, size_t bytes, uint64_t limit);

// The one rolled-over copy of a log file sits beside it: "KvTrayNotify.log.old".
constexpr wchar_t kRolledOverSuffix[] = L".old";

// Identical lines that follow each other within this time are written once; the
// next different line, or the same line after the time, first says how many were left out.
constexpr uint64_t kRepeatWindowMs = 2000;

class CRepeatCollapser
{
  public:
    struct Verdict
    {
        bool write;             // the line itself goes to the log
        uint32_t repeatsBefore; // the last written line was left out this many times since
    };
    // `text` is the line without its header (time, ids); `now` is a millisecond tick.
    Verdict Offer(std::string_view text, uint64_t now);
    // Repeats not yet reported, at the end of the log's writing.
    uint32_t TakeRepeats();

  private:
    std::string m_last;
    uint64_t m_since = 0;
    uint32_t m_repeats = 0;
    bool m_any = false;
};

// "last line repeated <count> more times\r\n"
std::string RepeatNote(uint32_t count);

// Lines that could not be written yet, in their order, kept until the file opens again
// (another party holding it, a full volume, a folder gone for a while). Bounded: past
// kCapacity bytes lines are counted, not kept, and the count is written after the rest.
class CPendingLines
{
  public:
    static constexpr size_t kCapacity = 64 * 1024;
    void Add(std::string_view lines);
    // Everything kept and the count of lost lines, as one block of text.
    std::string Text() const;
    void Clear();
    bool Empty() const { return m_text.empty() && m_lost == 0; }

  private:
    std::string m_text;
    uint32_t m_lost = 0;
};

// The writer of one log file: each line opens, writes and closes the file, so nothing
// waits in memory while the log can be written. It never waits for the file either: a
// line the file cannot take now (LogFileAccess.h) waits in memory for the next line or
// for Flush(). It keeps the file under its size limit with one rolled-over copy and
// collapses repeated lines. Thread-safe; no call waits for anything but the file system.
class CLogWriter
{
  public:
    // A new configuration (the file may be another, or emptied): the size limit, and no
    // line before counts as the last one written.
    void Restart(uint64_t limit);
    // One finished line: its header and its text with the line end.
    void Append(const wchar_t* path, std::string_view header, std::string_view text, uint64_t now);
    // Writes what is still waiting, once more, at the end of the writer's use.
    void Flush(const wchar_t* path);

  private:
    void Deliver(const wchar_t* path, std::string_view lines);
    bool Write(const wchar_t* path, std::string_view bytes);

    SRWLOCK m_lock = SRWLOCK_INIT;
    uint64_t m_limit = kDefaultLogSizeLimit;
    CRepeatCollapser m_repeats;
    CPendingLines m_pending;
};

// Renames the log file at `path` to its rolled-over copy (replacing an earlier one),
// within the folder the file was opened in; false when that cannot be done.
bool RollOverLogFile(const wchar_t* path);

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
