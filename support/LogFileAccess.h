// Opening a log file in a folder that other users may write to, for a writer that may
// be elevated: the trace logs and the sandbox check's log both go through here.
//
// Any user who can write to a log folder could empty a folder of the path and turn it
// into a junction or mount point, so that the next writer creates its folders or its
// file wherever that user chose. So the path is walked one level at a time by handle:
// each existing folder is opened without following a reparse point and refused when it
// is one, or when the handle's own final path is not the path walked so far (a link
// the platform follows anyway); each missing folder is created relative to its checked
// parent's handle, never by a path that could have changed meanwhile; and the file is
// opened relative to its checked folder, and must be plainly the file named (no link,
// one name). A pipe or device path is refused. The file's opener may not impersonate
// the writer (SQOS identification only).
//
// Nothing here waits for another party: an open that would wait for an oplock break
// fails instead (kCompleteIfOplocked below), so a caller's thread is held for no longer
// than the file system takes to answer.
//
// Header-only: Veskerapi.dll uses it without linking anything else of ours.
#pragma once
#include "KvHandle.h"

#include <windows.h>
#include <winternl.h>

#include <cwchar>
#include <cwctype>
#include <string_view>

namespace KvBase
{
namespace LogFileAccess
{

// FILE_OPEN, FILE_OPEN_IF and the create options of NtCreateFile.
constexpr ULONG kOpenExisting = 1;
constexpr ULONG kOpenOrCreate = 3;
constexpr ULONG kCreateNew = 2;
constexpr ULONG kDirectoryFile = 0x00000001;
constexpr ULONG kSynchronousIo = 0x00000020;
constexpr ULONG kNonDirectoryFile = 0x00000040;
constexpr ULONG kOpenReparsePoint = 0x00200000;

// An open that would have to wait for another party to give up its oplock on the file
// completes at once with kOplockBreakInProgress instead: a log line is never worth
// waiting for someone else's acknowledgement, which may never come.
constexpr ULONG kCompleteIfOplocked = 0x00000100;
constexpr LONG kOplockBreakInProgress = 0x00000108;

using NtCreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                          PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// Looked up at each use (a lookup costs no more than the open it serves), so a test
// can stand in for the call that creates the folders and see what it is given.
inline NtCreateFileFunction NtCreate()
{
    return reinterpret_cast<NtCreateFileFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
}

// What an NtCreateFile status means for a log open: only a plain success is an open
// the writer may use. The oplock status counts as success to the platform, but the
// handle's first write would wait for the break after all.
inline bool IsUsableOpen(LONG status)
{
    return status >= 0 && status != kOplockBreakInProgress;
}

// The longest path walked, with its terminator; longer ones are refused.
constexpr size_t kMaxWalkedPath = 1024;

inline bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The length of the root of `path`, the part that is never created: "C:\",
// "\\?\C:\", "\\server\share\" or "\\?\UNC\server\share\"; 0 for a relative,
// device or pipe path, which is not walked.
inline size_t RootLength(std::wstring_view path)
{
    auto driveAt = [&](size_t at) {
        return path.size() > at + 2 && iswalpha(path[at]) && path[at + 1] == L':' &&
               IsSeparator(path[at + 2]);
    };
    auto shareEnd = [&](size_t at) -> size_t {
        size_t server = at;
        while (server < path.size() && !IsSeparator(path[server]))
            ++server;
        if (server == at || server >= path.size())
            return 0;
        size_t share = server + 1;
        while (share < path.size() && !IsSeparator(path[share]))
            ++share;
        if (share == server + 1 || share >= path.size())
            return 0;
        return share + 1;
    };
    if (driveAt(0))
        return 3;
    if (path.starts_with(L"\\\\?\\UNC\\"))
        return shareEnd(8);
    if (path.starts_with(L"\\\\?\\"))
        return driveAt(4) ? 7 : 0;
    if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] != L'.' && path[2] != L'?')
        return shareEnd(2);
    return 0;
}

// A path without its long-path prefix; `unc` when it names a share.
struct PlainPath
{
    std::wstring_view rest;
    bool unc;
};

inline PlainPath Plain(std::wstring_view name)
{
    if (name.starts_with(L"\\\\?\\UNC\\"))
        return {name.substr(8), true};
    if (name.starts_with(L"\\\\?\\"))
        return {name.substr(4), false};
    if (name.size() > 1 && IsSeparator(name[0]) && IsSeparator(name[1]))
        return {name.substr(2), true};
    return {name, false};
}

// Whether `finalPath`, as GetFinalPathNameByHandleW gives it (\\?\C:\... or
// \\?\UNC\server\...), names `path` (with or without the \\?\ prefix); letter case
// does not count.
inline bool IsSamePath(std::wstring_view finalPath, std::wstring_view path)
{
    const PlainPath a = Plain(finalPath);
    const PlainPath b = Plain(path);
    return !a.rest.empty() && a.unc == b.unc && a.rest.size() == b.rest.size() &&
           CompareStringOrdinal(a.rest.data(), static_cast<int>(a.rest.size()), b.rest.data(),
                                static_cast<int>(b.rest.size()), TRUE) == CSTR_EQUAL;
}

// Whether an open folder or file is reached by `expected` (terminated) itself: its own
// final path is that path, or the same with long names, so no link was followed.
inline bool ReachedBy(HANDLE handle, const wchar_t* expected)
{
    wchar_t finalPath[kMaxWalkedPath] = {};
    const DWORD length = GetFinalPathNameByHandleW(handle, finalPath, kMaxWalkedPath, 0);
    if (length == 0 || length >= kMaxWalkedPath)
        return false;
    const std::wstring_view final(finalPath, length);
    if (IsSamePath(final, expected))
        return true;
    wchar_t longPath[kMaxWalkedPath] = {};
    const DWORD longLength = GetLongPathNameW(expected, longPath, kMaxWalkedPath);
    return longLength > 0 && longLength < kMaxWalkedPath &&
           IsSamePath(final, std::wstring_view(longPath, longLength));
}

// Opens (or creates) `name` relative to the folder `parent`.
inline CFileHandle OpenRelative(HANDLE parent, std::wstring_view name, ACCESS_MASK access, ULONG disposition,
                                ULONG options, PSECURITY_DESCRIPTOR security)
{
    const NtCreateFileFunction create = NtCreate();
    if (!create || name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE)
        return {};
    UNICODE_STRING objectName{};
    objectName.Buffer = const_cast<wchar_t*>(name.data());
    objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    // A pipe's server must not act as the writer.
    SECURITY_QUALITY_OF_SERVICE quality{};
    quality.Length = sizeof(quality);
    quality.ImpersonationLevel = SecurityIdentification;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof(attributes);
    attributes.RootDirectory = parent;
    attributes.ObjectName = &objectName;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    attributes.SecurityDescriptor = security;
    attributes.SecurityQualityOfService = &quality;
    IO_STATUS_BLOCK status{};
    HANDLE opened = nullptr;
    const LONG result =
        create(&opened, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status, nullptr,
               FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
               options | kOpenReparsePoint | kSynchronousIo | kCompleteIfOplocked, nullptr, 0);
    CFileHandle handle(result >= 0 && opened ? opened : INVALID_HANDLE_VALUE);
    if (!IsUsableOpen(result))
        handle.Reset();
    return handle;
}

inline bool IsPlainFolder(HANDLE folder)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

inline bool IsPlainFile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1 &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

// Whether a log file owned by `owner` may be written by a process of the user
// `writer`: only the writer's own file, or one of the system or of Administrators (an
// elevated writer's files belong to Administrators). Any other owner made the file
// beforehand and keeps the right to read it and to give that right to anyone.
inline bool IsAcceptedLogOwner(PSID owner, PSID writer)
{
    if (!owner || !IsValidSid(owner))
        return false;
    return (writer && IsValidSid(writer) && EqualSid(owner, writer)) ||
           IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

// Whether the open log file (opened with READ_CONTROL) has an owner accepted for the
// user the calling thread acts as. False when either cannot be told.
inline bool HasAcceptedOwner(HANDLE file)
{
    alignas(void*) BYTE security[sizeof(SECURITY_DESCRIPTOR) + SECURITY_MAX_SID_SIZE * 2] = {};
    DWORD needed = 0;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, security, sizeof security, &needed) ||
        !GetSecurityDescriptorOwner(security, &owner, &defaulted))
        return false;
    HANDLE rawToken = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &rawToken) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        return false;
    const CTokenHandle token(rawToken);
    alignas(void*) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    if (!GetTokenInformation(token.Get(), TokenUser, user, sizeof user, &needed))
        return false;
    return IsAcceptedLogOwner(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
}

} // namespace LogFileAccess

enum class LogFolders
{
    Existing, // the folders must all be there already
    Create,   // missing folders are made, with `folderSecurity`
};

// The log file at `path` (a full path), created when missing, opened for `access`
// (shared for read, write and delete), or an invalid handle when the path is not
// walked safely (above). Takes no memory from the heap: the sandbox check logs with it
// when memory has run out. `folderOut`, when given, receives the checked folder the file
// was opened in.
inline CFileHandle OpenLogFileSafely(const wchar_t* path, ACCESS_MASK access, LogFolders folders,
                                     PSECURITY_DESCRIPTOR folderSecurity = nullptr,
                                     CFileHandle* folderOut = nullptr)
{
    using namespace LogFileAccess;
    const size_t length = path ? wcslen(path) : 0;
    const size_t rootLength = RootLength(std::wstring_view(path ? path : L"", length));
    if (rootLength == 0 || length >= kMaxWalkedPath || IsSeparator(path[length - 1]))
        return {};
    // The path as walked so far, separators made backslashes; a name of "." or ".."
    // would walk back, and is refused.
    wchar_t walked[kMaxWalkedPath] = {};
    for (size_t i = 0; i < length; ++i)
        walked[i] = path[i] == L'/' ? L'\\' : path[i];
    for (size_t at = rootLength; at < length;)
    {
        size_t end = at;
        while (end < length && walked[end] != L'\\')
            ++end;
        const std::wstring_view name(walked + at, end - at);
        if (name == L"." || name == L"..")
            return {}; // before anything is created
        at = end + 1;
    }
    wchar_t saved = walked[rootLength];
    walked[rootLength] = L'\0';
    CFileHandle folder(CreateFileW(walked, FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    walked[rootLength] = saved;
    if (!folder)
        return {};
    size_t start = rootLength;
    for (;;)
    {
        while (start < length && walked[start] == L'\\')
            ++start; // doubled separators
        size_t end = start;
        while (end < length && walked[end] != L'\\')
            ++end;
        const std::wstring_view name(walked + start, end - start);
        if (name.empty())
            return {};
        saved = walked[end];
        walked[end] = L'\0';
        if (end == length)
        {
            CFileHandle file =
                OpenRelative(folder.Get(), name, access, kOpenOrCreate, kNonDirectoryFile, nullptr);
            if (!file || !IsPlainFile(file.Get()) || !ReachedBy(file.Get(), walked))
                return {};
            if (folderOut)
                *folderOut = std::move(folder);
            return file;
        }
        CFileHandle next =
            OpenRelative(folder.Get(), name, FILE_TRAVERSE, kOpenExisting, kDirectoryFile, nullptr);
        if (!next && folders == LogFolders::Create)
            next =
                OpenRelative(folder.Get(), name, FILE_TRAVERSE, kCreateNew, kDirectoryFile, folderSecurity);
        if (!next || !IsPlainFolder(next.Get()) || !ReachedBy(next.Get(), walked))
            return {};
        walked[end] = saved;
        folder = std::move(next);
        start = end + 1;
    }
}

} // namespace KvBase
