// Starting the real notifier and reading what it traced.
#pragma once
#include <windows.h>

#include "CreatedRegistryKey.h"
#include "ProcessStart.h"

#include <optional>
#include <string>
#include <vector>

namespace KvE2e
{

// One started KvTrayNotify.exe. A run still going when the object dies is asked
// to close, then ended.
class CNotifierRun
{
  public:
    explicit CNotifierRun(const std::wstring& arguments);
    // A copy of the program elsewhere, or the same one under another spelling of its path.
    CNotifierRun(const std::wstring& exe, const std::wstring& arguments);
    ~CNotifierRun();
    CNotifierRun(const CNotifierRun&) = delete;
    CNotifierRun& operator=(const CNotifierRun&) = delete;

    bool Started() const { return m_started.process.IsValid(); }
    DWORD ProcessId() const { return m_started.processId; }
    HANDLE Process() const { return m_started.process.Get(); }
    std::optional<DWORD> WaitForExit(DWORD timeoutMs);
    bool Running() const;

  private:
    KvTest::CStartedProcess m_started;
};

// Points the notifier's traces at a fresh folder through the registry for the
// life of the object (every level, log files kept across starts).
class CTraceCapture
{
  public:
    CTraceCapture();
    ~CTraceCapture();
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    // The default configuration instead: each run starts its logs afresh.
    void FreshLogEachRun();

    // Lines of KvTrayNotify.log or KvInstallLib.log, separators left out.
    std::vector<std::wstring> Lines(const wchar_t* traceName) const;
    bool Contains(const wchar_t* traceName, const std::wstring& text) const;
    size_t Count(const wchar_t* traceName, const std::wstring& text) const;

  private:
    std::wstring m_folder;
    KvTest::CCreatedRegistryKey m_traceKey;
};

// Ends any notifier left running by an earlier case.
void EnsureNoNotifier();

// Full path of a file next to the test executable.
std::wstring BesideTest(const wchar_t* fileName);

} // namespace KvE2e
