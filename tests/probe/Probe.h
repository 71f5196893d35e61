// Drives a running KvTrayNotify from another process the way a person at the
// desktop would: find its windows, read an alert, press its buttons, pick a menu
// item, hand it messages, and see how the process ends.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KvProbe
{

// Identifiers the notifier exposes to the outside world.
constexpr wchar_t kNotifierClass[] = L"19DED53B-7B50-43C5-A4FD-3515D66E5F60";
constexpr UINT kInstallComplete = 34789;
constexpr UINT kTrayCallback = 33778;
constexpr UINT_PTR kTimerAnimation = 65441;
constexpr UINT_PTR kTimerReminder = 65450;
constexpr UINT_PTR kTimerRestart = 65451;
constexpr int kMessageControl = 3002;
constexpr int kCloseButton = 3003;
constexpr int kTitleLabel = 172;
constexpr int kReminderButton = 173;

HWND FindNotifier();
DWORD ProcessOf(HWND window);

// What an alert pop-up shows.
struct AlertView
{
    HWND popup = nullptr;  // the top-level pop-up window
    HWND dialog = nullptr; // its content, holding the controls
    std::wstring title;
    std::wstring message;
    bool reminderShown = false; // the "Remind me later" button is there and visible
    RECT bounds{};
};

// Alerts of the given process that are on screen, oldest window first.
std::vector<AlertView> ReadAlerts(DWORD processId);

// Polls `done` every 20 ms until it holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);

// Waits for exactly one alert of the process that is not `previous`, and for its
// slide-in to come to rest.
std::optional<AlertView> WaitForAlert(DWORD processId, DWORD timeoutMs, HWND previous = nullptr);

// Presses a button of an alert's dialog (posted: a menu button does not return
// until its menu closes).
bool PressButton(HWND dialog, int controlId);

// The process's open pop-up menu (class #32768), if any.
HWND FindPopupMenu(DWORD processId);

// Presses the alert's "Remind me later" button; the menu it opened, or null.
HWND OpenReminderMenu(HWND dialog, DWORD timeoutMs);

// Picks the item at `index` (0 based) of an open menu, moving the selection with
// the keyboard as a user would; true once the menu has closed.
bool PickMenuItem(HWND menu, int index, DWORD timeoutMs);

// Both of the above.
bool ChooseReminder(HWND dialog, int index, DWORD timeoutMs);

bool PostToNotifier(UINT message, WPARAM wParam, LPARAM lParam);

// Icons in the notification area as Wine's X11 driver shows it without a virtual
// desktop (a "Wine System Tray" window with one child per icon).
int CountTrayIcons();

// Waits for the process to end; its exit code, or nothing on timeout.
std::optional<DWORD> WaitForExit(HANDLE process, DWORD timeoutMs);

// Saves the whole screen as a 24-bit BMP file.
bool SaveScreenshot(const std::wstring& path);

// Writes text to a console or pipe as UTF-8.
void WriteUtf8(HANDLE out, const std::wstring& text);

} // namespace KvProbe
