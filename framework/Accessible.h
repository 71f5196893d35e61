// What screen readers and other assistive technology learn about a window beyond what
// the system's own accessible object for it knows: owner-drawn buttons and our pop-up
// look like plain client areas to it, without a name or a role that says what they do.
//
// The window answers WM_GETOBJECT with the system's object for it, wrapped so that the
// facts given here replace the system's answers. oleacc.dll is loaded only when a client
// asks for the first time.
#pragma once
#include <windows.h>
#include <string>

namespace KvFramework
{

struct AccessibleFacts
{
    std::wstring name;        // empty: the system's (the window text)
    std::wstring description; // empty: the system's
    long role = 0;            // ROLE_SYSTEM_...; 0: the system's
    long extraState = 0;      // STATE_SYSTEM_... bits added to the system's
    // With it, the default action is this verb and carrying it out clicks the window
    // (BM_CLICK, posted as the system's own button objects do).
    std::wstring defaultAction;
};

// Gives `window` these facts for the rest of its life (replacing facts given before).
void SetAccessibleFacts(HWND window, const AccessibleFacts& facts);

} // namespace KvFramework
