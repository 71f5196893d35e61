#include "TraceOutput.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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
const BYTE kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
const BYTE kAllAppPackagesSid[] = {1, 2, 0, 0, 0, 0, 0, 15, 2, 0, 0, 0, 1, 0, 0, 0};
const BYTE kAllRestrictedAppPackagesSid[] = {1, 2, 0, 0, 0, 0, 0, 15, 2, 0, 0, 0, 2, 0, 0, 0};

const BYTE* const kLogDirectoryTrustees[] = {kLocalSystemSid, kEveryoneSid, kAdministratorsSid,
                                             kAllAppPackagesSid, kAllRestrictedAppPackagesSid};

PSID AsSid(const BYTE* bytes)
{
    return const_cast<BYTE*>(bytes);
}

CHeapBlock HeapBlock(size_t size)
{
    return CHeapBlock(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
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
    for (const BYTE* sid : kLogDirectoryTrustees)
        aclSize += GetLengthSid(AsSid(sid)) + 8;
    CHeapBlock acl = HeapBlock(aclSize);
    if (!acl.IsValid() || !InitializeAcl(static_cast<PACL>(acl.Get()), aclSize, ACL_REVISION))
        return {};
    for (const BYTE* sid : kLogDirectoryTrustees)
        if (!AddAccessAllowedAceEx(static_cast<PACL>(acl.Get()), ACL_REVISION,
                                   OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL, AsSid(sid)))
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

bool CreateLogDirectories(const wchar_t* path)
{
    size_t length = path ? wcslen(path) : 0;
    // Longer paths do not fit the work copy; their directories are not created.
    if (length == 0 || length >= kMaxLogPath)
        return false;
    size_t start = path[0] == L'\\' ? 2 : 0;
    const wchar_t* root = wcschr(path + (length > start ? start : length), L'\\');
    if (!root || static_cast<size_t>(root - path) == start || root[1] == L'\0')
        return false;

    CHeapBlock descriptor = BuildLogDirectorySecurity();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.Get(), FALSE};
    SECURITY_ATTRIBUTES* security = descriptor.IsValid() ? &attributes : nullptr;

    wchar_t copy[kMaxLogPath] = {};
    size_t i = static_cast<size_t>(root - path) + 1;
    wmemcpy(copy, path, i);
    for (; i < length; ++i)
    {
        copy[i] = path[i] == L'/' ? L'\\' : path[i];
        if (IsSeparator(path[i + 1]) && !CreateDirectoryW(copy, security) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

bool IsSamePath(const std::wstring& finalPath, const std::wstring& path)
{
    std::wstring_view name = finalPath;
    std::wstring unc;
    if (name.starts_with(L"\\\\?\\UNC\\"))
    {
        unc = L"\\" + std::wstring(name.substr(7));
        name = unc;
    }
    else if (name.starts_with(L"\\\\?\\"))
        name.remove_prefix(4);
    return !name.empty() && name.size() == path.size() &&
           CompareStringOrdinal(name.data(), static_cast<int>(name.size()), path.data(),
                                static_cast<int>(path.size()), TRUE) == CSTR_EQUAL;
}

namespace
{

std::wstring FinalPath(HANDLE file)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size())
    {
        path.resize(length);
        length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    path.resize(length < path.size() ? length : 0);
    return path;
}

// The configured path as the file system spells it: full, with long names
// (%Temp% often holds an 8.3 name such as ADMINI~1).
std::wstring NormalPath(const wchar_t* path)
{
    wchar_t full[kMaxLogPath] = {};
    DWORD length = GetFullPathNameW(path, kMaxLogPath, full, nullptr);
    if (length == 0 || length >= kMaxLogPath)
        return {};
    wchar_t longPath[kMaxLogPath] = {};
    length = GetLongPathNameW(full, longPath, kMaxLogPath);
    return length > 0 && length < kMaxLogPath ? std::wstring(longPath, length) : std::wstring(full);
}

} // namespace

bool IsConfiguredFile(HANDLE file, const wchar_t* path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || info.nNumberOfLinks != 1 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    const std::wstring finalPath = FinalPath(file);
    return IsSamePath(finalPath, path) || IsSamePath(finalPath, NormalPath(path));
}

CFileHandle OpenLogFile(const wchar_t* path, LogOpen mode)
{
    // Never CREATE_ALWAYS: it would empty whatever a planted hard link leads to before
    // the file could be looked at.
    const DWORD access = SYNCHRONIZE | FILE_APPEND_DATA | (mode == LogOpen::Empty ? FILE_WRITE_DATA : 0);
    auto open = [&] {
        return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE opened = open();
    if (opened == INVALID_HANDLE_VALUE && CreateLogDirectories(path))
        opened = open();
    CFileHandle file(opened);
    if (!file.IsValid() || !IsConfiguredFile(file.Get(), path))
        return {};
    if (mode == LogOpen::Empty)
    {
        FILE_END_OF_FILE_INFO end{};
        SetFileInformationByHandle(file.Get(), FileEndOfFileInfo, &end, sizeof end);
    }
    return file;
}

void PrepareLogFile(const wchar_t* path, bool keepContent, bool writeSeparator)
{
    CFileHandle file = OpenLogFile(path, keepContent ? LogOpen::Append : LogOpen::Empty);
    if (file.IsValid() && writeSeparator)
    {
        DWORD written = 0;
        WriteFile(file.Get(), kLogSeparator, static_cast<DWORD>(kLogSeparatorLength), &written, nullptr);
    }
}

void AppendLogLine(const wchar_t* path, const char* data, size_t length)
{
    CFileHandle file = OpenLogFile(path, LogOpen::Append);
    if (file.IsValid() && length > 0)
    {
        DWORD written = 0;
        WriteFile(file.Get(), data, static_cast<DWORD>(length), &written, nullptr);
    }
}

std::wstring LogClaimName(const std::wstring& path)
{
    // Object names cannot hold every path (backslashes, length), so the name carries a
    // hash of the upper-cased path: FNV-1a over its UTF-16 units.
    std::wstring upper = path;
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
