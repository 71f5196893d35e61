#include "OwnReport.h"

namespace KvFramework
{
namespace
{
thread_local HWND t_reporter = nullptr;
} // namespace

COwnReport::COwnReport(HWND reporter) noexcept : m_previous(t_reporter)
{
    t_reporter = reporter;
}

COwnReport::~COwnReport()
{
    t_reporter = m_previous;
}

HWND CurrentReporter() noexcept
{
    return t_reporter;
}

} // namespace KvFramework
