/*
 * Implements the probe by watching the notifier from outside its process. The probe lists the
 * process's visible top-level windows and treats as an alert each one that has a child holding the
 * message control. It reads that child's controls with timed messages and waits on everything by
 * polling through WaitUntil. WaitForAlert first waits for a single new alert, then waits until its
 * position is steady. OpenReminderMenu, FindPopupMenu and PickMenuItem work the menu with posted
 * clicks and keys, the way a user would.
 */
#include "Probe.h"

#include "KvHandle.h"

#include <algorithm>

namespace KvProbe
{

namespace
{

// Both reads use SMTO_ABORTIFHUNG with a 2 s limit, so a hung notifier costs at most that per
// message. The extra character makes room for the terminator, and resizing to `copied` drops it.
// If WM_GETTEXT fails, `copied` stays 0 and the result is empty.
std::wstring WindowText(HWND window)
{
    if (!window)
        return {};
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &copied);
    text.resize(copied);
    return text;
}

struct WindowSearch
{
    DWORD processId;
    std::vector<HWND> found;
};

// Returning TRUE keeps EnumWindows going, so every visible window of the process is collected.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window))
        search->found.push_back(window);
    return TRUE;
}

// EnumChildWindows also visits descendants. The first window that owns the message control is
// taken as the dialog, and returning FALSE ends the search there.
BOOL CALLBACK FindDialogChild(HWND window, LPARAM param)
{
    if (GetDlgItem(window, kMessageControl))
    {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

HWND DialogOf(HWND popup)
{
    HWND dialog = nullptr;
    EnumChildWindows(popup, FindDialogChild, reinterpret_cast<LPARAM>(&dialog));
    return dialog;
}

AlertView ViewOf(HWND popup, HWND dialog)
{
    AlertView view;
    view.popup = popup;
    view.dialog = dialog;
    view.title = WindowText(GetDlgItem(dialog, kTitleLabel));
    view.message = WindowText(GetDlgItem(dialog, kMessageControl));
    HWND reminder = GetDlgItem(dialog, kReminderButton);
    // A missing button gives a null handle and counts as not shown.
    view.reminderShown = reminder && IsWindowVisible(reminder);
    GetWindowRect(popup, &view.bounds);
    return view;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

} // namespace

HWND FindNotifier()
{
    return FindWindowW(kNotifierClass, nullptr);
}

DWORD ProcessOf(HWND window)
{
    DWORD processId = 0;
    if (window)
        GetWindowThreadProcessId(window, &processId);
    return processId;
}

std::vector<AlertView> ReadAlerts(DWORD processId)
{
    WindowSearch search{processId, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
    std::vector<AlertView> alerts;
    // EnumWindows lists the top of the z-order first; the newest alert is on top.
    for (auto it = search.found.rbegin(); it != search.found.rend(); ++it)
    {
        // Visible windows of the process that have no such dialog are skipped.
        if (HWND dialog = DialogOf(*it))
            alerts.push_back(ViewOf(*it, dialog));
    }
    return alerts;
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    // `done` is checked at least once, even when the timeout is 0. The result is false only after
    // a check that comes once `end` has passed.
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;)
    {
        if (done())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(20);
    }
}

std::optional<AlertView> WaitForAlert(DWORD processId, DWORD timeoutMs, HWND previous)
{
    std::optional<AlertView> alert;
    const ULONGLONG start = GetTickCount64();
    bool shown = WaitUntil(
        [&] {
            std::vector<AlertView> alerts = ReadAlerts(processId);
            // A second alert on screen also keeps this waiting. If the old pop-up stays up beside
            // a new one, the wait times out.
            if (alerts.size() != 1 || alerts.front().popup == previous)
                return false;
            alert = alerts.front();
            return true;
        },
        timeoutMs);
    if (!shown)
        return std::nullopt;
    // The pop-up slides in; it has arrived when its place stops changing.
    RECT last = alert->bounds;
    int steady = 0;
    WaitUntil(
        [&] {
            RECT now{};
            if (!GetWindowRect(alert->popup, &now))
                return true;
            // `steady` counts consecutive polls with the same rectangle. At about 20 ms each, 15
            // polls mean roughly 300 ms at rest. A window that is gone ends the wait here and is
            // caught by IsWindow below.
            steady = SameRect(now, last) ? steady + 1 : 0;
            last = now;
            return steady >= 15;
        },
        static_cast<DWORD>(std::max<ULONGLONG>(1000, start + timeoutMs - GetTickCount64())));
    if (!IsWindow(alert->popup))
        return std::nullopt;
    // The alert is read again, so the title, message and bounds are those of the pop-up at rest.
    return ViewOf(alert->popup, alert->dialog);
}

bool PressButton(HWND dialog, int controlId)
{
    HWND button = GetDlgItem(dialog, controlId);
    // The click is posted, so this returns before the menu opens or closes.
    return button && PostMessageW(button, BM_CLICK, 0, 0);
}

HWND FindPopupMenu(DWORD processId)
{
    HWND menu = nullptr;
    // This scans every window of the menu class on the desktop. It returns the first visible one
    // that belongs to the process.
    while ((menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) != nullptr)
    {
        if (ProcessOf(menu) == processId && IsWindowVisible(menu))
            return menu;
    }
    return nullptr;
}

HWND OpenReminderMenu(HWND dialog, DWORD timeoutMs)
{
    // The process is taken from the dialog, so the menu is searched for in the notifier's process.
    const DWORD processId = ProcessOf(dialog);
    if (!PressButton(dialog, kReminderButton))
        return nullptr;
    HWND menu = nullptr;
    WaitUntil([&] { return (menu = FindPopupMenu(processId)) != nullptr; }, timeoutMs);
    return menu;
}

bool PickMenuItem(HWND menu, int index, DWORD timeoutMs)
{
    if (!menu)
        return false;
    // The loop posts one Down more than `index`; index 2 gives three Down presses, then Enter.
    for (int i = 0; i <= index; ++i)
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    // Success means the menu window is no longer visible, which also holds once it is destroyed.
    return WaitUntil([&] { return !IsWindowVisible(menu); }, timeoutMs);
}

bool ChooseReminder(HWND dialog, int index, DWORD timeoutMs)
{
    return PickMenuItem(OpenReminderMenu(dialog, timeoutMs), index, timeoutMs);
}

bool PostToNotifier(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND notifier = FindNotifier();
    // Returns false when no notifier window exists.
    return notifier && PostMessageW(notifier, message, wParam, lParam);
}

int CountTrayIcons()
{
    int count = 0;
    HWND tray = nullptr;
    // Every top-level tray window is scanned, and only visible icon children are counted.
    while ((tray = FindWindowExW(nullptr, tray, L"__winex11_standalone_tray", nullptr)) != nullptr)
    {
        for (HWND icon = nullptr;
             (icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr)) != nullptr;)
        {
            if (IsWindowVisible(icon))
                ++count;
        }
    }
    return count;
}

std::optional<DWORD> WaitForExit(HANDLE process, DWORD timeoutMs)
{
    // A timeout and a failed wait both give nothing.
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code))
        return std::nullopt;
    return code;
}

bool SaveScreenshot(const std::wstring& path)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    // The old object is selected back before GetDIBits, which requires that the bitmap is not
    // selected into a device context.
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    // A positive height stores the rows bottom-up, the usual BMP layout.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Each row is rounded up to a multiple of 4 bytes: width 1366 gives 4098, rounded to 4100.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * height);
    const int lines = GetDIBits(memory, bitmap, 0, height, pixels.data(),
                                reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // The GDI objects are freed first, so a failed read leaks nothing.
    if (lines != height)
        return false;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // A 24-bit image has no palette, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    const KvBase::CFileHandle out(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out)
        return false;
    DWORD written = 0;
    return WriteFile(out.Get(), &file, sizeof(file), &written, nullptr) &&
           WriteFile(out.Get(), &info, sizeof(info), &written, nullptr) &&
           WriteFile(out.Get(), pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
}

void WriteUtf8(HANDLE out, const std::wstring& text)
{
    // The first call measures the output and the second fills it. Empty text gives size 0, so
    // nothing is written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace KvProbe
