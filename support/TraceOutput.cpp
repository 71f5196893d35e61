#include "TraceOutput.h"
#include <cstring>
#include <string>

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

CFileHandle OpenLogFile(const wchar_t* path, DWORD creation)
{
    auto open = [&] {
        return CreateFileW(path, SYNCHRONIZE | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE file = open();
    if (file == INVALID_HANDLE_VALUE && CreateLogDirectories(path))
        file = open();
    return CFileHandle(file);
}

void PrepareLogFile(const wchar_t* path, bool keepContent, bool writeSeparator)
{
    CFileHandle file = OpenLogFile(path, keepContent ? OPEN_ALWAYS : CREATE_ALWAYS);
    if (file.IsValid() && writeSeparator)
    {
        DWORD written = 0;
        WriteFile(file.Get(), kLogSeparator, static_cast<DWORD>(kLogSeparatorLength), &written, nullptr);
    }
}

void AppendLogLine(const wchar_t* path, const char* data, size_t length)
{
    CFileHandle file = OpenLogFile(path, OPEN_ALWAYS);
    if (file.IsValid() && length > 0)
    {
        DWORD written = 0;
        WriteFile(file.Get(), data, static_cast<DWORD>(length), &written, nullptr);
    }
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
