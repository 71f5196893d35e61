// Hard and symbolic links planted by tests where a log file is expected.
//
// Wine's CreateSymbolicLinkW reports success and makes nothing, but Wine follows
// Unix symbolic links like Windows ones (without reporting a reparse point), and
// it starts Unix programs: under Wine a link is made by /bin/ln. On Windows it is
// a real symbolic link, which needs developer mode or the right to make links.
#pragma once
#include "ProcessStart.h"

#include <windows.h>

#include <string>

namespace KvTest
{

inline bool MakeHardLink(const std::wstring& link, const std::wstring& target)
{
    return CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != FALSE;
}

namespace Detail
{
using UnixFileNameFunction = char*(CDECL*)(const wchar_t*);

inline UnixFileNameFunction WineUnixFileName()
{
    return reinterpret_cast<UnixFileNameFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

inline std::wstring UnixName(UnixFileNameFunction unixFileName, const std::wstring& path)
{
    char* name = unixFileName(path.c_str());
    if (!name)
        return {};
    std::wstring wide;
    const int units = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (units > 1)
    {
        wide.resize(static_cast<size_t>(units));
        MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), units);
        wide.resize(static_cast<size_t>(units - 1));
    }
    HeapFree(GetProcessHeap(), 0, name);
    return wide;
}
} // namespace Detail

inline bool RunsUnderWine()
{
    return Detail::WineUnixFileName() != nullptr;
}

// Starts a Unix program under Wine and waits until `done` holds (at most 10 s): the
// process handle of a Unix child may be signalled before the program has finished.
template <typename Done> bool RunUnixCommand(std::wstring command, Done done)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    CStartedProcess unixProgram;
    if (!StartProcess(nullptr, command, FALSE, 0, nullptr, startup, unixProgram))
        return false;
    for (int wait = 0; wait < 200; ++wait)
    {
        if (done())
            return true;
        Sleep(50);
    }
    return false;
}

// A symbolic link at `link` to `target`, a file or a folder that exists; under Wine a
// relative Unix link.
inline bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target, bool folder)
{
    Detail::UnixFileNameFunction unixFileName = Detail::WineUnixFileName();
    if (!unixFileName)
    {
        const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2; // allow unprivileged create
        return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != FALSE;
    }
    const std::wstring unixLink = Detail::UnixName(unixFileName, link);
    const std::wstring unixTarget = Detail::UnixName(unixFileName, target);
    auto exists = [&link] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; };
    return !unixLink.empty() && !unixTarget.empty() &&
           RunUnixCommand(L"/bin/ln -sr \"" + unixTarget + L"\" \"" + unixLink + L"\"", exists);
}

// Removes a link made above, not what it points to.
inline void RemoveLink(const std::wstring& link, bool folder)
{
    if (Detail::UnixFileNameFunction unixFileName = Detail::WineUnixFileName())
    {
        const std::wstring unixLink = Detail::UnixName(unixFileName, link);
        if (!unixLink.empty())
            RunUnixCommand(L"/bin/rm -f \"" + unixLink + L"\"",
                           [&link] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
        return;
    }
    if (folder)
        RemoveDirectoryW(link.c_str());
    else
        DeleteFileW(link.c_str());
}

} // namespace KvTest
