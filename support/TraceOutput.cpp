#include "TraceOutput.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _MSC_VER
// The SDK's winternl.h does not declare it; ntdll exports it (ntdll.lib).
extern "C" NTSYSAPI NTSTATUS NTAPI NtSetInformationFile(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                        FILE_INFORMATION_CLASS);
#endif

namespace KvBase
{

const char kLogSeparator[] =
    "\r\n********************************************************************\r\n\r\n";
static_assert(sizeof(kLogSeparator) - 1 == kLogSeparatorLength);

namespace
{

// Constant SIDs of the log-directory ACL, so no account lookup is needed.
const BYTE kLocalSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
const BYTE kEveryoneSid[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
const BYTE kCreatorOwnerSid[] = {1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
const BYTE kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
const BYTE kAllAppPackagesSid[] = {1, 2, 0, 0, 0, 0, 0, 15, 2, 0, 0, 0, 1, 0, 0, 0};
const BYTE kAllRestrictedAppPackagesSid[] = {1, 2, 0, 0, 0, 0, 0, 15, 2, 0, 0, 0, 2, 0, 0, 0};

// Every user's processes may make their own logs in the folder, and folders of their
// own below it, but not open, read, delete or replace what others made there: those
// entries reach folders only (container inheritance), so a file gets no access for
// everyone from its folder. What a user creates is theirs (creator owner), and
// administrators and the system keep full control.
constexpr DWORD kMakerRights =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr BYTE kFoldersOnly = CONTAINER_INHERIT_ACE;

struct LogFolderAce
{
    const BYTE* sid;
    DWORD rights;
    BYTE flags;
};
const LogFolderAce kLogDirectoryAces[] = {
    {kLocalSystemSid, GENERIC_ALL, kInherited},
    {kAdministratorsSid, GENERIC_ALL, kInherited},
    {kCreatorOwnerSid, GENERIC_ALL, kInherited | INHERIT_ONLY_ACE},
    {kEveryoneSid, kMakerRights, kFoldersOnly},
    {kAllAppPackagesSid, kMakerRights, kFoldersOnly},
    {kAllRestrictedAppPackagesSid, kMakerRights, kFoldersOnly},
};

PSID AsSid(const BYTE* bytes)
{
    return const_cast<BYTE*>(bytes);
}

CHeapBlock HeapBlock(size_t size)
{
    return CHeapBlock(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
}

void __cdecl PlainDebugOutput(const char* text)
{
    OutputDebugStringA(text);
}

DebugOutputFunction ResolveDebugOutput()
{
    FARPROC hostExport = GetProcAddress(GetModuleHandleW(nullptr), "KvOutputDebugString");
    if (hostExport)
        return reinterpret_cast<DebugOutputFunction>(reinterpret_cast<void*>(hostExport));
    return PlainDebugOutput;
}

} // namespace

CHeapBlock BuildLogDirectorySecurity()
{
    DWORD aclSize = sizeof(ACL);
    for (const LogFolderAce& ace : kLogDirectoryAces)
        aclSize += GetLengthSid(AsSid(ace.sid)) + 8;
    CHeapBlock acl = HeapBlock(aclSize);
    if (!acl.IsValid() || !InitializeAcl(static_cast<PACL>(acl.Get()), aclSize, ACL_REVISION))
        return {};
    for (const LogFolderAce& ace : kLogDirectoryAces)
        if (!AddAccessAllowedAceEx(static_cast<PACL>(acl.Get()), ACL_REVISION, ace.flags, ace.rights,
                                   AsSid(ace.sid)))
            return {};

    SECURITY_DESCRIPTOR absolute{};
    if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorGroup(&absolute, AsSid(kAdministratorsSid), FALSE) ||
        !SetSecurityDescriptorDacl(&absolute, TRUE, static_cast<PACL>(acl.Get()), FALSE))
        return {};
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    if (size == 0)
        return {};
    CHeapBlock relative = HeapBlock(size);
    if (!relative.IsValid() || !MakeSelfRelativeSD(&absolute, relative.Get(), &size))
        return {};
    return relative;
}

std::wstring LongForm(const std::wstring& full, LongNameFunction longName)
{
    if (std::optional<std::wstring> resolved = longName(full))
        return *resolved;
    // Not there (yet): its folder's long form, then the name as given. The root ends the
    // walk: a path without a separator past its first character is kept as it is.
    const size_t separator = full.find_last_of(L'\\');
    if (separator == std::wstring::npos || separator == 0 || separator + 1 == full.size())
        return full;
    std::wstring folder = full.substr(0, separator);
    if (folder.size() == 2 && folder[1] == L':')
        return full; // "C:" is the drive's current folder, not its root
    return LongForm(folder, longName) + full.substr(separator);
}

namespace
{

std::optional<std::wstring> PlatformLongName(const std::wstring& path)
{
    wchar_t longPath[kMaxLogPath] = {};
    const DWORD length = GetLongPathNameW(path.c_str(), longPath, kMaxLogPath);
    if (length == 0 || length >= kMaxLogPath)
        return std::nullopt;
    return std::wstring(longPath, length);
}

// The configured path as the file system spells it: full, with long names (%Temp%
// often holds an 8.3 name such as ADMINI~1), whether the file exists yet or not.
// Empty when it cannot be told.
std::wstring NormalPath(const wchar_t* path)
{
    wchar_t full[kMaxLogPath] = {};
    DWORD length = GetFullPathNameW(path, kMaxLogPath, full, nullptr);
    if (length == 0 || length >= kMaxLogPath)
        return {};
    return LongForm(std::wstring(full, length), PlatformLongName);
}

// A log that another user made beforehand is left alone; the debugger output says so,
// since the log itself cannot.
void ReportForeignLog(const wchar_t* path)
{
    char line[kMaxLogPath * 2 + 64] = "KvTrace: not writing a log owned by another user: ";
    const size_t start = strlen(line);
    const int length = WideCharToMultiByte(1251, 0, path, -1, line + start,
                                           static_cast<int>(sizeof line - start - 3), nullptr, nullptr);
    strcpy(line + (length > 0 ? start + length - 1 : start), "\r\n");
    DebugOutput()(line);
}

} // namespace

CFileHandle OpenLogFile(const wchar_t* path, LogOpen mode)
{
    // Never a truncating open: it would empty whatever a planted hard link leads to
    // before the file could be looked at.
    const DWORD access = FILE_APPEND_DATA | READ_CONTROL | (mode == LogOpen::Empty ? FILE_WRITE_DATA : 0);
    wchar_t full[kMaxLogPath] = {};
    const DWORD length = path ? GetFullPathNameW(path, kMaxLogPath, full, nullptr) : 0;
    if (length == 0 || length >= kMaxLogPath)
        return {};
    CFileHandle file = OpenLogFileSafely(full, access, LogFolders::Existing);
    if (!file)
    {
        // Folders are made only when missing, so the descriptor is built only then.
        CHeapBlock descriptor = BuildLogDirectorySecurity();
        file = OpenLogFileSafely(full, access, LogFolders::Create, descriptor.Get());
    }
    if (file && !LogFileAccess::HasAcceptedOwner(file.Get()))
    {
        ReportForeignLog(full);
        return {};
    }
    if (file && mode == LogOpen::Empty)
    {
        FILE_END_OF_FILE_INFO end{};
        SetFileInformationByHandle(file.Get(), FileEndOfFileInfo, &end, sizeof end);
    }
    return file;
}

void PrepareLogFile(const wchar_t* path, bool keepContent, bool writeSeparator, std::string_view header)
{
    CFileHandle file = OpenLogFile(path, keepContent ? LogOpen::Append : LogOpen::Empty);
    if (!file.IsValid())
        return;
    DWORD written = 0;
    if (writeSeparator)
        WriteFile(file.Get(), kLogSeparator, static_cast<DWORD>(kLogSeparatorLength), &written, nullptr);
    if (!header.empty())
        WriteFile(file.Get(), header.data(), static_cast<DWORD>(header.size()), &written, nullptr);
}

uint64_t LogSizeLimit(std::optional<uint32_t> configured)
{
    if (!configured)
        return kDefaultLogSizeLimit;
    return *configured < kLeastLogSizeLimit ? kLeastLogSizeLimit : *configured;
}

LogWrite PlanLogWrite(uint64_t fileSize, size_t bytes, uint64_t limit)
{
    return fileSize > 0 && fileSize + bytes > limit ? LogWrite::RollOverFirst : LogWrite::Append;
}

CRepeatCollapser::Verdict CRepeatCollapser::Offer(std::string_view text, uint64_t now)
{
    if (m_any && text == m_last && now - m_since < kRepeatWindowMs)
    {
        ++m_repeats;
        return {false, 0};
    }
    const Verdict verdict{true, m_repeats};
    m_repeats = 0;
    m_last.assign(text);
    m_since = now;
    m_any = true;
    return verdict;
}

uint32_t CRepeatCollapser::TakeRepeats()
{
    const uint32_t repeats = m_repeats;
    m_repeats = 0;
    return repeats;
}

std::string RepeatNote(uint32_t count)
{
    char note[64] = {};
    const int length = std::snprintf(note, sizeof note, "last line repeated %u more times\r\n", count);
    return std::string(note, length > 0 ? static_cast<size_t>(length) : 0);
}

void CPendingLines::Add(std::string_view lines)
{
    // Something is always kept, so a line longer than the room still gets its chance;
    // once a line is lost, the ones after it are too, so what is kept has no gaps.
    if (m_text.empty() || (m_lost == 0 && m_text.size() + lines.size() <= kCapacity))
        m_text.append(lines);
    else
        m_lost += static_cast<uint32_t>(std::count(lines.begin(), lines.end(), '\n'));
}

std::string CPendingLines::Text() const
{
    std::string text = m_text;
    if (m_lost > 0)
    {
        char note[96] = {};
        const int length = std::snprintf(note, sizeof note,
                                         "%u lines were lost while the log could not be written\r\n", m_lost);
        text.append(note, length > 0 ? static_cast<size_t>(length) : 0);
    }
    return text;
}

void CPendingLines::Clear()
{
    m_text.clear();
    m_text.shrink_to_fit();
    m_lost = 0;
}

namespace
{

class CExclusiveLock
{
  public:
    explicit CExclusiveLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ~CExclusiveLock() { ReleaseSRWLockExclusive(&m_lock); }
    CExclusiveLock(const CExclusiveLock&) = delete;
    CExclusiveLock& operator=(const CExclusiveLock&) = delete;

  private:
    SRWLOCK& m_lock;
};

// FILE_RENAME_INFORMATION: the name is relative to RootDirectory. (Not
// SetFileInformationByHandle: it may take the name for a path of the current folder.)
struct RenameInformation
{
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    wchar_t fileName[kMaxLogPath];
};
constexpr int kFileRenameInformation = 10;

} // namespace

bool RollOverLogFile(const wchar_t* path)
{
    wchar_t full[kMaxLogPath] = {};
    const DWORD length = path ? GetFullPathNameW(path, kMaxLogPath, full, nullptr) : 0;
    if (length == 0 || length >= kMaxLogPath)
        return false;
    const std::wstring_view fullView(full, length);
    const size_t separator = fullView.find_last_of(L"\\/");
    if (separator == std::wstring_view::npos)
        return false;
    const std::wstring target = std::wstring(fullView.substr(separator + 1)) + kRolledOverSuffix;
    if (target.size() >= kMaxLogPath)
        return false;
    // Renamed by handle within the folder it was opened in, so the copy cannot be put
    // anywhere but beside the log, whatever happens to the path meanwhile.
    CFileHandle folder;
    CFileHandle file = OpenLogFileSafely(full, DELETE, LogFolders::Existing, nullptr, &folder);
    if (!file)
        return false;
    RenameInformation rename{};
    rename.replaceIfExists = TRUE;
    rename.rootDirectory = folder.Get();
    rename.fileNameLength = static_cast<ULONG>(target.size() * sizeof(wchar_t));
    target.copy(rename.fileName, target.size());
    IO_STATUS_BLOCK status{};
    return NtSetInformationFile(file.Get(), &status, &rename, sizeof rename,
                                static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation)) >= 0;
}

void CLogWriter::Restart(uint64_t limit)
{
    CExclusiveLock lock(m_lock);
    m_limit = limit;
    m_repeats = CRepeatCollapser();
}

void CLogWriter::Append(const wchar_t* path, std::string_view header, std::string_view text, uint64_t now)
{
    CExclusiveLock lock(m_lock);
    const CRepeatCollapser::Verdict verdict = m_repeats.Offer(text, now);
    std::string lines;
    if (verdict.repeatsBefore > 0)
        lines.append(header).append(RepeatNote(verdict.repeatsBefore));
    if (verdict.write)
        lines.append(header).append(text);
    if (!lines.empty())
        Deliver(path, lines);
}

void CLogWriter::Flush(const wchar_t* path)
{
    CExclusiveLock lock(m_lock);
    if (const uint32_t repeats = m_repeats.TakeRepeats())
        m_pending.Add(RepeatNote(repeats));
    if (!m_pending.Empty())
        Deliver(path, {});
}

void CLogWriter::Deliver(const wchar_t* path, std::string_view lines)
{
    // Lines go out in their order: whatever waits goes first, in the same write.
    m_pending.Add(lines);
    if (Write(path, m_pending.Text()))
        m_pending.Clear();
}

bool CLogWriter::Write(const wchar_t* path, std::string_view bytes)
{
    CFileHandle file = OpenLogFile(path, LogOpen::Append);
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.Get(), &size))
        return false;
    if (PlanLogWrite(static_cast<uint64_t>(size.QuadPart), bytes.size(), m_limit) == LogWrite::RollOverFirst)
    {
        file.Reset();
        // A file that cannot be renamed is emptied instead: the limit holds either way.
        file = OpenLogFile(path, RollOverLogFile(path) ? LogOpen::Append : LogOpen::Empty);
        if (!file)
            return false;
    }
    DWORD written = 0;
    return WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::wstring LogClaimName(const std::wstring& path)
{
    // One claim per file, however the path spells it (relative, '/', short names,
    // letter case). Object names cannot hold every path (backslashes, length), so the
    // name carries a hash of the upper-cased full path: FNV-1a over its UTF-16 units.
    const std::wstring normal = NormalPath(path.c_str());
    std::wstring upper = normal.empty() ? path : normal;
    if (!upper.empty())
        CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    uint64_t hash = 14695981039346656037ull;
    for (wchar_t unit : upper)
    {
        hash ^= static_cast<uint16_t>(unit);
        hash *= 1099511628211ull;
    }
    // Global: a log folder may be shared by the sessions of several users. Any user may
    // create a mutex there; one made by another user may not open, which counts as taken.
    wchar_t name[64] = {};
    swprintf(name, 64, L"Global\\KvTraceLog-%016llX", static_cast<unsigned long long>(hash));
    return name;
}

bool CLogFileClaim::Claim(const std::wstring& path)
{
    const std::wstring name = LogClaimName(path);
    if (m_mutex.IsValid() && name == m_name)
        return m_first;
    Release();
    // The object's existence is the claim: it lives as long as some process holds a
    // handle to it, and creating it tells atomically whether another one already did.
    // When it cannot be had at all (another user's, a name taken by another kind of
    // object) the log is kept: losing a fresh start is better than erasing a live log.
    m_mutex.Reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    m_first = m_mutex.IsValid() && GetLastError() != ERROR_ALREADY_EXISTS;
    m_name = name;
    return m_first;
}

void CLogFileClaim::Release()
{
    m_mutex.Reset();
    m_name.clear();
    m_first = false;
}

DebugOutputFunction DebugOutput()
{
    static const DebugOutputFunction function = ResolveDebugOutput();
    return function;
}

void CTraceConsole::Open(const wchar_t* title)
{
    if (!IsOpen())
    {
        m_allocated = AllocConsole() != FALSE;
        m_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    }
    if (IsOpen())
        SetConsoleTitleW(title);
}

void CTraceConsole::Write(const char* data, size_t length)
{
    if (IsOpen() && length > 0)
    {
        DWORD written = 0;
        WriteConsoleA(m_handle, data, static_cast<DWORD>(length), &written, nullptr);
    }
}

void CTraceConsole::Release()
{
    if (m_allocated)
        FreeConsole();
    m_allocated = false;
    m_handle = nullptr;
}

bool CTraceConsole::IsOpen() const
{
    return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE;
}

} // namespace KvBase
