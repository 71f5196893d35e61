// Messages other programs send or post to the running instance, in random order and
// at random moments, through the message filter to the lifecycle, with the platform
// around it played by a model: fake timers that fire when due, a pop-up that reports
// back at once, a user who closes and postpones notices. The promises are checked after
// every step: no restart before the time a notice showed, at most one notice on screen,
// the icon removed only when Windows ends the session.
//
// How the main window turns an accepted message into a lifecycle event is repeated in
// Route below, as this model of the platform needs it; the smaller pass through the
// real window (MainWindowFuzz.cpp) covers the window itself.
#include "FuzzSurfaces.h"

#include "../lifecycle/FakeClock.h"
#include "DesktopAlertWnd.h"
#include "Lifecycle.h"
#include "MessageFilter.h"
#include "NotifierValues.h"

#include <iterator>
#include <map>
#include <set>

namespace KvFuzz
{
namespace
{

using Kind = LifecycleAction::Kind;

// Caps the messages from other programs in one input; world steps do not count against it, so a
// sequence has more steps than this.
constexpr uint32_t kMessagesPerSequence = 60;

// A timer of the modelled platform: due is on the platform's clock, m_clockReal, and each firing
// adds period to it, so a timer repeats until it is killed or rearmed.
struct FakeTimer
{
    int64_t due;
    int64_t period;
};

const wchar_t kIntl[] = L"intl";
// A setting name other than kIntl: Route passes it to no lifecycle event.
const wchar_t kPolicy[] = L"Policy";

// Plays the platform around one CNotifierLifecycle. Each lifecycle call returns actions, which
// Carry turns into fake timers, the one notice on screen, and checks on restart, quit and end.
// Check then compares the lifecycle's view with this model between steps.
class CPlatformModel
{
  public:
    // The lifecycle gets m_clock and m_user, which are declared before it and so are built first.
    // The start's actions are carried at once, so any timers and notice it asks for exist before
    // the first step.
    CPlatformModel(const NotifierValues& values, const FindingSink& finding)
        : m_lifecycle(m_clock, values, m_user), m_finding(finding)
    {
        Carry(m_lifecycle.Start(), "start");
    }

    bool Ended() const { return m_ended; }

    // What holds between steps: the platform's timers and screen are what the lifecycle
    // thinks they are.
    void Check()
    {
        if (m_ended)
            return;
        // The countdown counts as armed exactly when a TIMER_RESTART fake timer exists.
        if (m_lifecycle.CountdownArmed() != (m_timers.count(TIMER_RESTART) != 0))
            Finding("the countdown and its timer disagree");
        if (m_lifecycle.AlertOpen() != (m_open != nullptr))
            Finding("the lifecycle's notice and the screen disagree");
        // Only the user postpones, through the notice.
        if (m_lifecycle.ReminderArmed() && !m_reminderWasArmed && !m_userPostponed)
            Finding("a postponement the user did not pick");
        // Remembering the state and clearing the flag make the next check flag only a reminder
        // armed afresh in a step without a user postponement.
        m_reminderWasArmed = m_lifecycle.ReminderArmed();
        m_userPostponed = false;
    }

    // One message from another program: posted, or sent from its thread.
    void Foreign(CRandom& random)
    {
        const UINT message = Message(random);
        const WPARAM wParam = WParam(random, message);
        const LPARAM lParam = LParam(random, message);
        // A posted message is filtered as posted, then filtered again in Route as coming from this
        // thread, where the loop dispatches it; a sent one is filtered only as coming from another
        // thread.
        if (random.Chance(50))
        {
            if (!IsAcceptedMessage(message, wParam, lParam, MessageOrigin::Posted, nullptr))
                return;
            // The message loop dispatches it on the window's own thread.
            Route(message, wParam, lParam, MessageOrigin::ThisThread, nullptr, "posted message");
        }
        else
            Route(message, wParam, lParam, MessageOrigin::OtherThread, nullptr, "sent message");
    }

    // What happens around the messages: time, the platform's timers, the user.
    void World(CRandom& random)
    {
        switch (random.Below(6))
        {
        case 0: {
            // Up to 1199 seconds ahead: Below(1200) giving 90 makes the target 90000 ms past now.
            const int64_t target = m_clockReal + 1000 * int64_t{random.Below(1200)};
            Pass(target);
            // Pass may leave the clock short of the target, or end the program; the rest of the
            // time passes only if the program still runs.
            if (!m_ended && target > m_clockReal)
            {
                m_clock.Advance(target - m_clockReal);
                m_clockReal = target;
            }
            break;
        }
        case 1:
            // Fires the earliest timer even if it is far off, jumping the clock to its due time.
            FireNextTimer();
            break;
        case 2:
            // The user closes the notice, or picks a postponement in it: the pop-up's own
            // report on this thread.
            if (m_open)
            {
                const AlertId alert = m_open;
                if (random.Chance(50))
                {
                    // Set before routing, so Check accepts the reminder this postponement arms.
                    m_userPostponed = true;
                    Route(WM_REMIND_LATER, reinterpret_cast<WPARAM>(alert), random.Pick(kChoices),
                          MessageOrigin::ThisThread, alert, "postponement");
                }
                // The notice also closes after a postponement, unless routing it already closed
                // the notice.
                if (m_open == alert)
                    CloseOpen("user closes the notice");
            }
            break;
        case 3:
            m_user.busy = !m_user.busy;
            break;
        default:
            break;
        }
    }

  private:
    static constexpr uint64_t kChoices[] = {10, 60, 240};

    void Finding(const std::string& what) { m_finding(what + " (" + m_event + ")"); }

    UINT Message(CRandom& random)
    {
        const UINT ours[] = {WM_TIMER,
                             WM_REMIND_LATER,
                             KvFramework::AlertClosedMessage(),
                             KvFramework::AlertArrivedMessage(),
                             WM_TRAY_CALLBACK,
                             WM_INSTALL_COMPLETE,
                             WM_POWERBROADCAST,
                             WM_TIMECHANGE,
                             WM_SETTINGCHANGE,
                             WM_QUERYENDSESSION,
                             WM_ENDSESSION,
                             WM_CLOSE,
                             WM_COMMAND,
                             WM_APP + 1011,
                             WM_USER + random.Below(0x8000),
                             0xC000 + random.Below(0x4000),
                             static_cast<UINT>(random.Next())};
        const UINT message = ours[random.Below(static_cast<uint32_t>(std::size(ours)))];
        // The program ends on these when anyone asks; they come rarely, so sequences live.
        if ((message == WM_CLOSE || message == WM_ENDSESSION) && !random.Chance(5))
            return WM_TIMER;
        return message;
    }

    WPARAM WParam(CRandom& random, UINT message)
    {
        switch (message)
        {
        case WM_TIMER: {
            const WPARAM ids[] = {TIMER_TRAY_ANIMATION,
                                  TIMER_REMINDER,
                                  TIMER_RESTART,
                                  TIMER_FINAL_WARNING,
                                  TIMER_NOTICE_WAIT,
                                  0xFFAE,
                                  0,
                                  1};
            return random.Chance(90) ? random.Pick(ids) : static_cast<WPARAM>(random.Next());
        }
        case WM_REMIND_LATER:
            // Another program can find the pop-up's handle and name it.
            return random.Chance(50) ? reinterpret_cast<WPARAM>(m_open) : static_cast<WPARAM>(random.Next());
        case WM_POWERBROADCAST: {
            const WPARAM events[] = {PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND, PBT_APMSUSPEND,
                                     PBT_POWERSETTINGCHANGE};
            return random.Chance(80) ? random.Pick(events) : static_cast<WPARAM>(random.Next());
        }
        case WM_ENDSESSION:
            return random.Below(2);
        default:
            return random.Chance(50) ? random.Below(4) : static_cast<WPARAM>(random.Next());
        }
    }

    LPARAM LParam(CRandom& random, UINT message)
    {
        switch (message)
        {
        case WM_TIMER:
            return random.Chance(70) ? 0 : static_cast<LPARAM>(random.Next());
        case WM_REMIND_LATER: {
            const LPARAM minutes[] = {10, 60, 240, 0, 1, -1, 0x7FFFFFFF, static_cast<LPARAM>(0x100000000ll)};
            return random.Pick(minutes);
        }
        case WM_TRAY_CALLBACK: {
            const LPARAM mouse[] = {WM_LBUTTONDBLCLK, NIN_KEYSELECT, WM_LBUTTONUP, WM_RBUTTONUP,
                                    WM_CONTEXTMENU};
            return random.Pick(mouse);
        }
        case WM_INSTALL_COMPLETE: {
            const LPARAM minutes[] = {0,
                                      1,
                                      5,
                                      15,
                                      60,
                                      -5,
                                      43200,
                                      43201,
                                      0x7FFFFFFF,
                                      static_cast<LPARAM>(0xFFFFFFFF80000000ull),
                                      static_cast<LPARAM>(0x100000005ll)};
            return random.Chance(80) ? random.Pick(minutes) : static_cast<LPARAM>(random.Next());
        }
        case WM_SETTINGCHANGE: {
            // Sent from another thread the text is in this process; a posted one is refused.
            const LPARAM texts[] = {0, reinterpret_cast<LPARAM>(kIntl), reinterpret_cast<LPARAM>(kPolicy)};
            return random.Pick(texts);
        }
        default:
            return random.Chance(50) ? random.Below(4) : static_cast<LPARAM>(random.Next());
        }
    }

    // The main window's handling of an accepted message, as far as the lifecycle sees it.
    void Route(UINT message, WPARAM wParam, LPARAM lParam, MessageOrigin origin, HWND reporter,
               const char* event)
    {
        m_event = event;
        // The filter decides with the given origin and reporter; a refused message reaches no
        // lifecycle event.
        if (!IsAcceptedMessage(message, wParam, lParam, origin, reporter))
            return;
        if (message == KvFramework::AlertClosedMessage())
        {
            // A close report counts for the open notice only when it names the object given at
            // show time; any other reaches the lifecycle as a close of no notice.
            const AlertId alert = lParam == m_alertObject && m_open ? m_open : nullptr;
            if (alert)
                m_open = nullptr;
            Carry(m_lifecycle.AlertClosed(alert), "close notification");
            return;
        }
        switch (message)
        {
        case WM_TIMER:
            Tick(wParam, "timer message");
            break;
        case WM_CLOSE:
            // Ending this way carries no Quit action, so the quit-without-restart check does not
            // apply.
            m_ended = true; // the program ends as asked
            break;
        case WM_ENDSESSION:
            // A nonzero wParam means the session really ends; zero means the ending was cancelled.
            if (wParam)
                Carry(m_lifecycle.SessionEnded(), "session ends");
            break;
        case WM_REMIND_LATER:
            Carry(m_lifecycle.Postponement(reinterpret_cast<AlertId>(wParam), static_cast<uint64_t>(lParam)),
                  event);
            break;
        case WM_TRAY_CALLBACK:
            if (lParam == WM_LBUTTONDBLCLK || lParam == NIN_KEYSELECT)
                Carry(m_lifecycle.DoubleClick(), "double click");
            break;
        case WM_INSTALL_COMPLETE:
            Carry(m_lifecycle.Completion(CompletionTimeoutMinutes(lParam)), "completion");
            break;
        case WM_POWERBROADCAST:
            if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND)
                Carry(m_lifecycle.Resume(), "resume");
            break;
        case WM_TIMECHANGE:
            Carry(m_lifecycle.ClockChanged(), "clock change");
            break;
        case WM_SETTINGCHANGE:
            // Only text matching kIntl, in any case, counts as a clock change; a null lParam is
            // never read.
            if (lParam && lstrcmpiW(reinterpret_cast<const wchar_t*>(lParam), kIntl) == 0)
                Carry(m_lifecycle.ClockChanged(), "clock change");
            break;
        default:
            break;
        }
    }

    void Tick(UINT_PTR id, const char* event)
    {
        // Records whether the countdown was armed at this tick, which the Restart action checks.
        m_countdownAtTick = m_timers.count(TIMER_RESTART) != 0;
        // The label "restart tick" is what the Restart check requires.
        Carry(m_lifecycle.Timer(id), id == TIMER_RESTART ? "restart tick" : event);
    }

    // Time passes to `real`, the platform's timers firing on the way.
    void Pass(int64_t real)
    {
        // At most 50 firings per pass. A 1000 ms timer across a 1,199,000 ms pass stops after 50
        // firings, the clock still moves to the target, and the overdue timer fires without moving
        // the clock on the next FireNextTimer.
        for (int fired = 0; fired < 50 && !m_ended; ++fired)
        {
            auto next = NextTimer();
            if (next == m_timers.end() || next->second.due > real)
                break;
            FireNextTimer();
        }
    }

    std::map<UINT_PTR, FakeTimer>::iterator NextTimer()
    {
        auto next = m_timers.end();
        // The earliest due wins; on a tie, the lower id, met first in the map's order, stays.
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (next == m_timers.end() || it->second.due < next->second.due)
                next = it;
        return next;
    }

    void FireNextTimer()
    {
        auto next = NextTimer();
        if (next == m_timers.end())
            return;
        // The clock never goes back: an overdue timer fires at the current time.
        if (next->second.due > m_clockReal)
        {
            m_clock.Advance(next->second.due - m_clockReal);
            m_clockReal = next->second.due;
        }
        // The next due is set before Tick, because the lifecycle may kill or rearm this timer
        // inside it, erasing or overwriting the entry; next is not used after Tick.
        next->second.due += next->second.period;
        Tick(next->first, "timer tick");
    }

    void CloseOpen(const char* event)
    {
        const AlertId alert = m_open;
        // Cleared before the lifecycle is told, so a new notice among the returned actions does
        // not meet the old one still open.
        m_open = nullptr;
        Carry(m_lifecycle.AlertClosed(alert), event);
    }

    void Carry(const LifecycleActions& actions, const char* event)
    {
        // Findings name the event whose actions are being carried; nested carries overwrite it.
        m_event = event;
        for (const LifecycleAction& action : actions)
            Carry(action);
    }

    void Carry(const LifecycleAction& action)
    {
        switch (action.kind)
        {
        case Kind::ArmTimer:
            // The period is flagged when it is 0 or above kMaxTimerPeriodMs, but it is stored
            // anyway, replacing any timer of the same id.
            if (action.periodMs == 0 || action.periodMs > kMaxTimerPeriodMs)
                Finding("a timer armed with period " + std::to_string(action.periodMs));
            m_timers[action.timer] = FakeTimer{m_clockReal + action.periodMs, action.periodMs};
            break;
        case Kind::KillTimer:
            m_timers.erase(action.timer);
            break;
        case Kind::ShowNotice: {
            if (m_open)
                Finding("a second notice while one is on screen");
            // Each notice gets fresh handle and object values: the second notice gets 0x10020 and
            // 0x700080.
            m_open = reinterpret_cast<AlertId>(0x10000 + 16 * ++m_alerts);
            m_alertObject = static_cast<LPARAM>(0x700000 + 64 * m_alerts);
            // Keeps, in ms, the deadlines that a completed notice showed, for the restart check.
            if (action.completed && action.deadline.IsValid())
                m_shown.insert(KvTest::CFakeClock::MsOf(action.deadline));
            // The pop-up reports itself shown at once, and its actions are carried under the same
            // event.
            const char* event = m_event;
            Carry(m_lifecycle.AlertShown(m_open), event);
            break;
        }
        case Kind::CloseNotice:
            // Only a close of the notice on screen is carried out; one naming any other notice is
            // ignored.
            if (action.alert && action.alert == m_open)
                CloseOpen(m_event);
            break;
        case Kind::Restart: {
            // A restart must come from the armed countdown's tick, at or after a valid deadline,
            // at a time some notice showed, with no notice open.
            const int64_t now = KvTest::CFakeClock::MsOf(m_clock.Now());
            const int64_t deadline = KvTest::CFakeClock::MsOf(m_lifecycle.Deadline());
            if (std::string(m_event) != "restart tick" || !m_countdownAtTick)
                Finding("a restart not from the armed countdown");
            if (!m_lifecycle.Deadline().IsValid() || now < deadline)
                Finding("a restart before the time shown");
            if (!m_shown.count(deadline))
                Finding("a restart at a time no notice showed");
            if (m_open)
                Finding("a restart with the notice still on screen");
            m_restarted = true;
            // The restart is reported done with 0, and the actions that follow are carried.
            Carry(m_lifecycle.RestartDone(0), "restart done");
            break;
        }
        case Kind::Quit:
            // Quitting passes only after a restart was carried out.
            if (!m_restarted)
                Finding("the program quits without a restart");
            m_ended = true;
            break;
        case Kind::End:
            // Only Windows ending the session may remove the icon.
            if (std::string(m_event) != "session ends")
                Finding("the icon is removed though the session goes on");
            m_ended = true;
            break;
        default:
            break;
        }
    }

    // Declared before m_lifecycle, which is built from them.
    KvTest::CFakeClock m_clock;
    KvTest::CFakeUserState m_user;
    CNotifierLifecycle m_lifecycle;
    const FindingSink& m_finding;
    std::map<UINT_PTR, FakeTimer> m_timers;
    // The platform's time, which the lifecycle's clock follows.
    int64_t m_clockReal = 0;
    AlertId m_open = nullptr;
    LPARAM m_alertObject = 0;
    // Counts the notices shown, which makes each one's handle and object distinct.
    uintptr_t m_alerts = 0;
    std::set<int64_t> m_shown;
    bool m_countdownAtTick = false;
    bool m_restarted = false;
    bool m_reminderWasArmed = false;
    bool m_userPostponed = false;
    bool m_ended = false;
    // The label of the event in progress, added to each finding.
    const char* m_event = "start";
};

NotifierValues RandomValues(CRandom& random)
{
    // One of eight fixed start values, from the same set on every input.
    static const NotifierValues starts[] = {
        {install, false, 0, false},  {install, true, 15, false},          {uninstall, false, 0, true},
        {repair, true, 1, false},    {upgrade, true, 60, false},          {manage, true, 0, false},
        {applypatch, true, 5, true}, {removepatches, true, 43200, false},
    };
    return random.Pick(starts);
}

} // namespace

// Each step is a world step with a 30% chance, and otherwise a message from another program. The
// model is checked after every step, and the number of messages sent is reported as the inputs
// run.
uint32_t MessageInput(CRandom& random, const FindingSink& finding)
{
    CPlatformModel model(RandomValues(random), finding);
    uint32_t messages = 0;
    while (messages < kMessagesPerSequence && !model.Ended())
    {
        if (random.Chance(30))
            model.World(random);
        else
        {
            model.Foreign(random);
            ++messages;
        }
        model.Check();
    }
    return messages;
}

} // namespace KvFuzz
