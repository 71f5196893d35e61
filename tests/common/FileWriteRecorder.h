// Records how a module writes one file: the access of every open of it and the
// bytes of every WriteFile on those handles. The calls still reach the
// real functions, so the file on disk is written as usual.
//
// Whether concurrent writers leave whole lines depends on each line being one
// WriteFile on an append-only handle; Windows then appends it atomically. Wine
// does not (it finds the end of the file, then writes there), so tests check the
// way a line is written rather than the outcome of a race.
#pragma once
#include "IatPatch.h"

#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>

namespace KvTest
{

class CFileWriteRecorder
{
  public:
    // One open of the file, seen at its first write: the access it was granted.
    struct Open
    {
        DWORD access;
    };

    // `fileName` is matched case-insensitively against the end of the written file's
    // final path. The file may be opened any way (CreateFileW, or NtCreateFile relative
    // to a folder handle): an open is known by the handle written to until it is closed.
    CFileWriteRecorder(HMODULE module, std::wstring fileName)
        : m_fileName(std::move(fileName)),
          m_write(module, "KERNEL32.dll", "WriteFile", reinterpret_cast<void*>(&RecordingWriteFile)),
          m_close(module, "KERNEL32.dll", "CloseHandle", reinterpret_cast<void*>(&RecordingCloseHandle))
    {
        Current() = this;
    }
    ~CFileWriteRecorder() { Current() = nullptr; }
    CFileWriteRecorder(const CFileWriteRecorder&) = delete;
    CFileWriteRecorder& operator=(const CFileWriteRecorder&) = delete;

    bool Active() const { return m_write.Active() && m_close.Active(); }
    const std::vector<Open>& Opens() const { return m_opens; }
    const std::vector<std::string>& Writes() const { return m_writes; }

  private:
    static CFileWriteRecorder*& Current()
    {
        static CFileWriteRecorder* current = nullptr;
        return current;
    }

    bool Matches(HANDLE file) const
    {
        wchar_t path[1024] = {};
        const DWORD length = GetFinalPathNameByHandleW(file, path, 1024, 0);
        return length >= m_fileName.size() && length < 1024 &&
               lstrcmpiW(path + length - m_fileName.size(), m_fileName.c_str()) == 0;
    }

    static DWORD GrantedAccess(HANDLE handle)
    {
        using QueryObject = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
        static const auto query = reinterpret_cast<QueryObject>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
        struct
        {
            ULONG attributes;
            ACCESS_MASK grantedAccess;
            ULONG reserved[20];
        } basic{};
        return query && query(handle, 0, &basic, sizeof(basic), nullptr) >= 0 ? basic.grantedAccess : 0;
    }

    static BOOL WINAPI RecordingWriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written,
                                          LPOVERLAPPED overlapped)
    {
        CFileWriteRecorder* self = Current();
        const bool known =
            std::find(self->m_handles.begin(), self->m_handles.end(), file) != self->m_handles.end();
        if (known || self->Matches(file))
        {
            if (!known)
            {
                self->m_handles.push_back(file);
                self->m_opens.push_back({GrantedAccess(file)});
            }
            self->m_writes.emplace_back(static_cast<const char*>(data), length);
        }
        return reinterpret_cast<decltype(&WriteFile)>(self->m_write.Original())(file, data, length, written,
                                                                                overlapped);
    }

    static BOOL WINAPI RecordingCloseHandle(HANDLE handle)
    {
        CFileWriteRecorder* self = Current();
        std::erase(self->m_handles, handle); // a later handle may get the same value
        return reinterpret_cast<decltype(&CloseHandle)>(self->m_close.Original())(handle);
    }

    std::wstring m_fileName;
    std::vector<Open> m_opens;
    std::vector<std::string> m_writes;
    std::vector<HANDLE> m_handles;
    ScopedImportPatch m_write;
    ScopedImportPatch m_close;
};

} // namespace KvTest
