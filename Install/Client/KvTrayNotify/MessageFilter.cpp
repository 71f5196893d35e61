#include "MessageFilter.h"

#include "DesktopAlertWnd.h"
#include "NotifierValues.h"

#include <array>

namespace
{

// Beyond where a message comes from, what it must show.
enum class Condition
{
    None,
    NoTimerProcedure,      // our timers have no procedure: a timer message naming one is someone else's
    ReportOfOurAlert,      // inside a report of one of our alerts
    ReportNamingItsSender, // inside a report, and wParam names the reporting alert
};

struct MessageRule
{
    UINT message;
    bool posted;
    bool thisThread;
    bool otherThread;
    Condition condition;
};

// Messages not listed are taken from anyone: WM_CLOSE and the completion report are
// how later starts (and the installer) talk to the running instance.
std::array<MessageRule, 7> Rules()
{
    return {{
        {WM_TIMER, true, true, true, Condition::NoTimerProcedure},
        // Only Windows ends a session, and it sends the news.
        {WM_QUERYENDSESSION, false, true, true, Condition::None},
        {WM_ENDSESSION, false, true, true, Condition::None},
        // Its text is read: a posted one's pointer means nothing in this process.
        {WM_SETTINGCHANGE, false, true, true, Condition::None},
        // Only our own alerts report, with a synchronous send on our thread.
        {WM_REMIND_LATER, false, true, false, Condition::ReportNamingItsSender},
        {KvFramework::AlertClosedMessage(), false, true, false, Condition::ReportOfOurAlert},
        {KvFramework::AlertArrivedMessage(), false, true, false, Condition::ReportOfOurAlert},
    }};
}

bool Holds(Condition condition, WPARAM wParam, LPARAM lParam, HWND reporter)
{
    switch (condition)
    {
    case Condition::NoTimerProcedure:
        return lParam == 0;
    case Condition::ReportOfOurAlert:
        return reporter != nullptr;
    case Condition::ReportNamingItsSender:
        return reporter != nullptr && reinterpret_cast<HWND>(wParam) == reporter;
    case Condition::None:
        break;
    }
    return true;
}

} // namespace

bool IsAcceptedMessage(UINT message, WPARAM wParam, LPARAM lParam, MessageOrigin origin, HWND reporter)
{
    for (const MessageRule& rule : Rules())
    {
        if (rule.message != message || message == 0)
            continue;
        const bool fromThere = origin == MessageOrigin::Posted       ? rule.posted
                               : origin == MessageOrigin::ThisThread ? rule.thisThread
                                                                     : rule.otherThread;
        return fromThere && Holds(rule.condition, wParam, lParam, reporter);
    }
    return true;
}

MessageOrigin CurrentMessageOrigin(HWND reporter)
{
    if (reporter)
        return MessageOrigin::ThisThread;
    return (InSendMessageEx(nullptr) & ISMEX_SEND) != 0 ? MessageOrigin::OtherThread
                                                        : MessageOrigin::ThisThread;
}
