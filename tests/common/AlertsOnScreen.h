// The alert pop-ups of this process that are on screen.
#pragma once
#include <windows.h>

#include <cwchar>

namespace KvTest
{

// How many there are; `last`, when given, receives one of them (null when none).
inline int AlertsOnScreen(HWND* last = nullptr)
{
    struct Found
    {
        int count = 0;
        HWND last = nullptr;
    } found;
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
                std::wcscmp(name, L"KvFramework.DesktopAlert") == 0)
            {
                auto* f = reinterpret_cast<Found*>(param);
                ++f->count;
                f->last = window;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (last)
        *last = found.last;
    return found.count;
}

} // namespace KvTest
