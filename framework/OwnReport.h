// A window of ours telling its owner something with a synchronous send on this thread:
// a postponement chosen, a notice closed. The owner takes such reports only while one
// of these scopes is open, whoever sent the message that led to them: a notice that
// another program closed (automation and accessibility tools send WM_CLOSE or
// BM_CLICK) still reports its own end, and the same message sent or posted by anyone
// else is not taken.
#pragma once
#include <windows.h>

namespace KvFramework
{

class COwnReport
{
  public:
    explicit COwnReport(HWND reporter) noexcept;
    ~COwnReport();
    COwnReport(const COwnReport&) = delete;
    COwnReport& operator=(const COwnReport&) = delete;

  private:
    HWND m_previous;
};

// The window whose report is being sent on this thread, or null outside any.
HWND CurrentReporter() noexcept;

} // namespace KvFramework
