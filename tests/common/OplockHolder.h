// Another party holding an oplock on a file and never acknowledging its break, as
// Windows shows it to a module that opens the file with NtCreateFile. Wine has no
// oplocks, so the NtCreateFile the module looks up (its import of GetProcAddress is
// replaced) stands in for the real one: an open of the held file
// that asks to complete at once (FILE_COMPLETE_IF_OPLOCKED) gets its handle with
// STATUS_OPLOCK_BREAK_IN_PROGRESS, as on Windows; any other open of it waits until the
// holder lets go, as on Windows it waits for the acknowledgement.
#pragma once
#include "IatPatch.h"
#include "KvHandle.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace KvTest
{

class COplockHolder
{
  public:
    static constexpr ULONG kCompleteIfOplocked = 0x00000100;
    static constexpr LONG kBreakInProgress = 0x00000108;

    // Holds the file whose name (the last component of the opened name) is `fileName`.
    COplockHolder(HMODULE module, std::wstring fileName)
        : m_fileName(std::move(fileName)), m_released(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_real(reinterpret_cast<Function>(
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")))),
          m_patch(module, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&LookUp))
    {
        Current() = this;
    }
    ~COplockHolder()
    {
        Release();
        Current() = nullptr;
    }
    COplockHolder(const COplockHolder&) = delete;
    COplockHolder& operator=(const COplockHolder&) = delete;

    bool Active() const { return m_patch.Active(); }
    // The break is acknowledged: opens that wait go on, later ones are not held.
    void Release() { SetEvent(m_released.Get()); }
    // Opens of the held file answered at once with the break status.
    int Answered() const { return m_answered.load(); }
    // Opens of the held file that had to wait.
    int Waited() const { return m_waited.load(); }

    // Runs `call` on a thread of its own and tells whether it returned while the file was
    // still held; a call that waits is let go after `patience` so the test can end. The
    // milliseconds it took are left in `elapsed`.
    bool ReturnsWhileHeld(const std::function<void()>& call, ULONGLONG& elapsed, DWORD patience = 10000)
    {
        KvBase::CKernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::atomic<ULONGLONG> took{0};
        std::thread caller([&] {
            const ULONGLONG start = GetTickCount64();
            call();
            took = GetTickCount64() - start;
            SetEvent(done.Get());
        });
        const bool returned = WaitForSingleObject(done.Get(), patience) == WAIT_OBJECT_0 &&
                              WaitForSingleObject(m_released.Get(), 0) == WAIT_TIMEOUT;
        Release();
        caller.join();
        elapsed = took.load();
        return returned;
    }

  private:
    using Function = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                  ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

    static COplockHolder*& Current()
    {
        static COplockHolder* current = nullptr;
        return current;
    }

    bool Holds(const OBJECT_ATTRIBUTES* attributes) const
    {
        if (!attributes || !attributes->ObjectName || !attributes->ObjectName->Buffer)
            return false;
        const std::wstring_view name(attributes->ObjectName->Buffer,
                                     attributes->ObjectName->Length / sizeof(wchar_t));
        const size_t separator = name.find_last_of(L"\\/");
        const std::wstring_view last =
            separator == std::wstring_view::npos ? name : name.substr(separator + 1);
        return last.size() == m_fileName.size() &&
               CompareStringOrdinal(last.data(), static_cast<int>(last.size()), m_fileName.c_str(),
                                    static_cast<int>(m_fileName.size()), TRUE) == CSTR_EQUAL &&
               WaitForSingleObject(m_released.Get(), 0) == WAIT_TIMEOUT;
    }

    static FARPROC WINAPI LookUp(HMODULE module, LPCSTR name)
    {
        COplockHolder* self = Current();
        if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && std::strcmp(name, "NtCreateFile") == 0)
            return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&HeldNtCreateFile));
        return reinterpret_cast<decltype(&GetProcAddress)>(self->m_patch.Original())(module, name);
    }

    static LONG NTAPI HeldNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                       PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG fileAttributes,
                                       ULONG share, ULONG disposition, ULONG options, PVOID ea,
                                       ULONG eaLength)
    {
        COplockHolder* self = Current();
        const bool held = self->Holds(attributes);
        if (held && !(options & kCompleteIfOplocked))
        {
            ++self->m_waited;
            WaitForSingleObject(self->m_released.Get(), INFINITE);
        }
        const LONG result = self->m_real(handle, access, attributes, status, size, fileAttributes, share,
                                         disposition, options, ea, eaLength);
        if (held && (options & kCompleteIfOplocked) && result >= 0)
        {
            ++self->m_answered;
            return kBreakInProgress;
        }
        return result;
    }

    std::wstring m_fileName;
    KvBase::CKernelHandle m_released;
    std::atomic<int> m_answered{0};
    std::atomic<int> m_waited{0};
    Function m_real;
    ScopedImportPatch m_patch;
};

} // namespace KvTest
