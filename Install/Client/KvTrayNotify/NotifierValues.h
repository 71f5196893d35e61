// What the installer tells the notifier on its command line, and the messages and window class by
// which the notifier's windows and a second start of the program reach the running instance.
#pragma once

#include <windows.h>

#include <cstdint>

class CCmdLineParser;

// Named after the command keywords that select them. applypatch is 100, not 7: the installer's value.
enum OperationCode : int32_t
{
    install = 1,
    repair = 2,
    uninstall = 3,
    upgrade = 4,
    manage = 5,
    removepatches = 6,
    applypatch = 100
};

// wParam: the sender's operation code (unused); lParam: restart timeout in minutes, 0 keeps the current one.
constexpr UINT WM_INSTALL_COMPLETE = WM_APP + 2021; // 34789
// The timeout a completion message asks for: the low 32 bits of its lParam as signed
// minutes (0 or a negative number keeps the current timeout); the rest is ignored.
constexpr int32_t CompletionTimeoutMinutes(LPARAM lParam)
{
    return static_cast<int32_t>(static_cast<uint32_t>(lParam & 0xFFFFFFFF));
}
// Sent by an alert: lParam = minutes of postponement (10, 60 or 240).
constexpr UINT WM_REMIND_LATER = WM_USER + 137; // 1161
// Shell callback of the tray icon: wParam = icon id, lParam = mouse message.
constexpr UINT WM_TRAY_CALLBACK = WM_APP + 1010; // 33778

// The running instance is found by this class name alone.
constexpr wchar_t kMainWindowClass[] = L"19DED53B-7B50-43C5-A4FD-3515D66E5F60";

struct NotifierValues
{
    OperationCode operation;
    bool completed;         // the installer's operation has already finished
    int32_t timeoutMinutes; // minutes to the automatic restart; 0: none
    bool interactive;
};

// Without any operation switch the result is manage, completed: an already finished change of the
// installed configuration. It is a real member of the enumeration, it never animates a progress icon
// that nothing would stop, and it names no particular operation the installer did not report.
// A negative timeout means no automatic restart (0): a deadline in the past would restart at once.
NotifierValues DeriveNotifierValues(const CCmdLineParser& parser);

// Whether the command line names any operation (an install, post or maintenance switch).
bool NamesAnOperation(const CCmdLineParser& parser);

// Signed decimal: leading blanks, one sign, digits up to the first other character; no digits gives 0.
// Values beyond 32 bits saturate.
int32_t ParseTimeoutMinutes(const wchar_t* text);
