// Deferred deletion of framework objects whose windows are gone.
//
// An alert is closed from deep inside its own message handling: a click in its dialog
// sends a command to the dialog, which sends a message to the alert, which destroys
// itself. Deleting the alert (and with it the dialog and its buttons) at WM_NCDESTROY
// would pull the objects out from under the handlers still on the stack. Every window
// procedure of the framework therefore runs inside a dispatch scope, and objects are
// deleted when the outermost scope of the thread ends.
#pragma once
#include <functional>

namespace KvFramework::Detail
{

class CDispatchScope
{
  public:
    CDispatchScope() noexcept;
    ~CDispatchScope();
    CDispatchScope(const CDispatchScope&) = delete;
    CDispatchScope& operator=(const CDispatchScope&) = delete;
};

// Runs `deleter` when no framework window procedure is running on this thread (at once
// when none is).
void DeleteWhenIdle(std::function<void()> deleter);

} // namespace KvFramework::Detail
