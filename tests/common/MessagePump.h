// Letting this thread's windows work while a test waits: dispatching what is queued,
// and pumping until something holds. Tests wait for the state they need, never for a
// fixed time: on two busy cores a notice may settle seconds late. A bound only ends a
// wait that would never end.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace UiTest
{

// The bound of a wait for something that happens within milliseconds on a quiet machine.
constexpr int kSettleMs = 10000;

// Pumps messages for about `milliseconds`. For a wait that has nothing to wait for: that
// nothing more happens within a while (a second announcement, for one), or a tool that
// lets the display catch up.
inline void Pump(int milliseconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    MSG message;
    while (std::chrono::steady_clock::now() < end)
    {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
}

// Dispatches every message already queued for this thread: whatever was posted
// before has then happened.
inline void PumpPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Runs `sends` on another thread, as another program would send, while this thread lets
// sent messages in and nothing else (as a platform call that waits does); returns when
// they are all answered.
inline void SendFromAnotherThread(const std::function<void()>& sends)
{
    std::atomic<bool> answered = false;
    std::thread other([&] {
        sends();
        answered = true;
    });
    while (!answered)
    {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_SENDMESSAGE);
        MSG pending;
        PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    other.join();
}

// Pumps messages until `done` or about `milliseconds`; returns `done`'s last answer.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20)
    {
        if (done())
            return true;
        Pump(20);
    }
    return done();
}

// Whether an alert pop-up has slid in and come to rest: its dialog shows whole, above the
// pop-up's bottom border. While it slides in, the pop-up is cut short and the dialog
// reaches below it.
inline bool AlertSlidIn(HWND popup, HWND dialog)
{
    RECT shown{};
    RECT content{};
    if (!IsWindowVisible(popup) || !GetWindowRect(popup, &shown) || !GetWindowRect(dialog, &content))
        return false;
    return content.top > shown.top && content.left >= shown.left && content.right <= shown.right &&
           content.bottom < shown.bottom;
}

} // namespace UiTest
