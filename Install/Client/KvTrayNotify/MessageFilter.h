// What the notifier takes from whom. Other programs of the session can post or send
// anything to our windows; this one table says which messages count from which kind
// of sender, and everything the running instance handles passes through it: posted
// messages in the message loop, the main window's messages in its window procedure.
#pragma once
#include <windows.h>

// Where the message being handled came from.
enum class MessageOrigin
{
    Posted,      // taken from the queue by the message loop
    ThisThread,  // sent (or dispatched) on the notifier's own thread
    OtherThread, // sent by another thread or process
};

// Whether the notifier takes `message` from `origin`. `reporter`: the window of ours
// whose report this very message is (KvFramework::TakeOwnReport), or null.
bool IsAcceptedMessage(UINT message, WPARAM wParam, LPARAM lParam, MessageOrigin origin, HWND reporter);

// The origin of the message the window procedure is handling now. A report of one of
// our windows (`reporter` not null) is our own send on this thread, whatever sent the
// message that led to it.
MessageOrigin CurrentMessageOrigin(HWND reporter);
