/*
 * Keeps, per thread, the report being sent now: SendOwnReport links a record on its own stack to
 * the one it interrupted, and TakeOwnReport gives out that record's sender once, and only to a
 * message equal to the innermost record.
 */
#include "OwnReport.h"

namespace KvFramework
{
namespace
{

struct OpenReport
{
    HWND reporter;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool taken;
};

// Null outside any send; otherwise the innermost record.
thread_local OpenReport* t_open = nullptr;

// Keeps a report open for the length of its send; the report it interrupted is the
// innermost again afterwards.
class CReportScope
{
  public:
    explicit CReportScope(OpenReport& report) noexcept : m_outer(t_open) { t_open = &report; }
    ~CReportScope() { t_open = m_outer; }
    CReportScope(const CReportScope&) = delete;
    CReportScope& operator=(const CReportScope&) = delete;

  private:
    OpenReport* m_outer;
};

} // namespace

LRESULT SendOwnReport(HWND reporter, HWND receiver, UINT message, WPARAM wParam, LPARAM lParam)
{
    OpenReport report{reporter, message, wParam, lParam, false};
    const CReportScope scope(report);
    return SendMessageW(receiver, message, wParam, lParam);
}

HWND TakeOwnReport(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    OpenReport* report = t_open;
    if (!report || report->taken || report->message != message || report->wParam != wParam ||
        report->lParam != lParam)
        return nullptr;
    // Closes the report to any later copy of the message.
    report->taken = true;
    return report->reporter;
}

} // namespace KvFramework
