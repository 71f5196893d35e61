// The two ways the notifier asks Windows for the restart, replaced in this executable
// for the life of the object: no test here may restart the machine (under Wine
// InitiateSystemShutdownExW does nothing, but ExitWindowsEx would end the session).
#pragma once
#include "IatPatch.h"

#include <windows.h>

namespace KvTest
{

// Counts every call of InitiateSystemShutdownExW and ExitWindowsEx as a restart request
// and answers both as Windows would: 0 takes the request, an error refuses it (the
// thread's last error). A new object starts from no request and no refusal.
class CShutdownFakes
{
  public:
    CShutdownFakes()
    {
        s_requests = 0;
        s_refusal = 0;
    }
    CShutdownFakes(const CShutdownFakes&) = delete;
    CShutdownFakes& operator=(const CShutdownFakes&) = delete;

    bool Active() const { return m_initiate.Active() && m_exit.Active(); }
    // Calls of either function so far.
    int Requests() const { return s_requests; }
    // What both answer from now on, as when the process lacks the shutdown privilege.
    void Refuse(DWORD error) { s_refusal = error; }

    static BOOL WINAPI FakeInitiateShutdown(LPWSTR, LPWSTR, DWORD, BOOL, BOOL, DWORD) { return Answer(); }
    static BOOL WINAPI FakeExitWindows(UINT, DWORD) { return Answer(); }

  private:
    static BOOL Answer()
    {
        ++s_requests;
        SetLastError(s_refusal);
        return s_refusal == 0;
    }

    static inline int s_requests = 0;
    static inline DWORD s_refusal = 0;

    ScopedImportPatch m_initiate{GetModuleHandleW(nullptr), "advapi32.dll", "InitiateSystemShutdownExW",
                                 reinterpret_cast<void*>(&FakeInitiateShutdown)};
    ScopedImportPatch m_exit{GetModuleHandleW(nullptr), "user32.dll", "ExitWindowsEx",
                             reinterpret_cast<void*>(&FakeExitWindows)};
};

} // namespace KvTest
