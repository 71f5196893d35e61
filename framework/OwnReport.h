// A window of ours telling another window of ours something with a synchronous send on
// this thread: a postponement chosen, a notice arrived or closed. The receiver takes
// such a report only as the very message that was sent (message, wParam, lParam), and
// only once, whoever sent the message that led to it: a notice that another program
// closed (automation and accessibility tools send WM_CLOSE or BM_CLICK) still reports
// its own end. While a report is handled the thread may let in messages that other
// programs send (the tray calls do): even an exact copy of the report is not taken for
// it then, nor is anything sent or posted outside a report.
#pragma once
#include <windows.h>

namespace KvFramework
{

// Sends `message` to `receiver` on this thread as `reporter`'s report.
LRESULT SendOwnReport(HWND reporter, HWND receiver, UINT message, WPARAM wParam, LPARAM lParam);

// The window whose report this message is, when it is the one being sent on this
// thread now (the innermost) and has not been taken yet; null otherwise. Once taken,
// the report is closed to any later message.
HWND TakeOwnReport(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

} // namespace KvFramework
