// kvprobe: the UI probe as a console tool, for scripts that play a run of the
// notifier. One command per call; results go to stdout as UTF-8 lines, and the
// exit code is 0 when the command did what it says, 1 otherwise.
//
//   kvprobe find                         process id of the running notifier
//   kvprobe alert [wait-ms] [not-popup]  the single alert on screen (waits for the
//                                        notifier, then for an alert other than not-popup)
//   kvprobe alerts                       how many alerts are on screen
//   kvprobe tray-icons                   how many icons the notification area shows
//   kvprobe remind <item>                opens "Remind me later", picks item 0, 1 or 2
//   kvprobe open-menu                    opens "Remind me later" and leaves its menu open
//   kvprobe pick <item>                  picks item 0, 1 or 2 of the open menu
//   kvprobe close                        presses the alert's close button
//   kvprobe timer reminder|restart       fires that timer of the main window now
//   kvprobe complete <op> <minutes>      posts the installer's completion message
//   kvprobe dblclick                     double click on the tray icon
//   kvprobe close-main                   posts WM_CLOSE to the main window
//   kvprobe screenshot <file.bmp>        saves the screen
// Any command may end with --wait-exit <ms>: then the probe waits for the
// notifier to end and prints its exit code.
#include "Probe.h"

#include "KvHandle.h"

#include <algorithm>
#include <shellapi.h>
#include <cwchar>
#include <string>
#include <vector>

using namespace KvProbe;

namespace
{

HANDLE g_out = nullptr;

void Print(const std::wstring& line)
{
    WriteUtf8(g_out, line + L"\n");
}

DWORD Number(const std::vector<std::wstring>& args, size_t index, DWORD fallback)
{
    return index < args.size() ? static_cast<DWORD>(std::wcstoul(args[index].c_str(), nullptr, 0)) : fallback;
}

std::wstring Hex(const void* value)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
    return text;
}

std::optional<AlertView> CurrentAlert()
{
    std::vector<AlertView> alerts = ReadAlerts(ProcessOf(FindNotifier()));
    if (alerts.empty())
        return std::nullopt;
    return alerts.back();
}

void PrintAlert(const AlertView& alert)
{
    Print(L"popup " + Hex(alert.popup));
    Print(L"title " + alert.title);
    Print(std::wstring(L"reminder ") + (alert.reminderShown ? L"shown" : L"hidden"));
    std::wstring message = alert.message;
    for (size_t at; (at = message.find(L'\r')) != std::wstring::npos;)
        message.erase(at, 1);
    Print(L"message");
    Print(message);
}

bool Run(const std::vector<std::wstring>& args)
{
    const std::wstring& command = args[0];
    if (command == L"find")
    {
        DWORD processId = ProcessOf(FindNotifier());
        if (processId)
            Print(L"pid " + std::to_wstring(processId));
        return processId != 0;
    }
    if (command == L"alert")
    {
        HWND previous = reinterpret_cast<HWND>(
            static_cast<uintptr_t>(args.size() > 2 ? std::wcstoull(args[2].c_str(), nullptr, 0) : 0));
        const DWORD timeoutMs = Number(args, 1, 5000);
        const ULONGLONG start = GetTickCount64();
        // The notifier may still be starting.
        WaitUntil([] { return FindNotifier() != nullptr; }, timeoutMs);
        const DWORD left = static_cast<DWORD>(std::max<ULONGLONG>(1, start + timeoutMs - GetTickCount64()));
        std::optional<AlertView> alert = WaitForAlert(ProcessOf(FindNotifier()), left, previous);
        if (alert)
            PrintAlert(*alert);
        return alert.has_value();
    }
    if (command == L"alerts")
    {
        Print(std::to_wstring(ReadAlerts(ProcessOf(FindNotifier())).size()));
        return true;
    }
    if (command == L"tray-icons")
    {
        Print(std::to_wstring(CountTrayIcons()));
        return true;
    }
    if (command == L"remind")
    {
        std::optional<AlertView> alert = CurrentAlert();
        return alert && ChooseReminder(alert->dialog, static_cast<int>(Number(args, 1, 0)), 5000);
    }
    if (command == L"open-menu")
    {
        std::optional<AlertView> alert = CurrentAlert();
        return alert && OpenReminderMenu(alert->dialog, 5000) != nullptr;
    }
    if (command == L"pick")
        return PickMenuItem(FindPopupMenu(ProcessOf(FindNotifier())), static_cast<int>(Number(args, 1, 0)),
                            5000);
    if (command == L"close")
    {
        std::optional<AlertView> alert = CurrentAlert();
        return alert && PressButton(alert->dialog, kCloseButton);
    }
    if (command == L"timer" && args.size() > 1)
    {
        UINT_PTR timer = args[1] == L"reminder" ? kTimerReminder : args[1] == L"restart" ? kTimerRestart : 0;
        return timer && PostToNotifier(WM_TIMER, timer, 0);
    }
    if (command == L"complete")
        return PostToNotifier(kInstallComplete, Number(args, 1, 1), Number(args, 2, 0));
    if (command == L"dblclick")
        return PostToNotifier(kTrayCallback, 1, WM_LBUTTONDBLCLK);
    if (command == L"close-main")
        return PostToNotifier(WM_CLOSE, 0, 0);
    if (command == L"lose-tray-icon")
    {
        // What a restarted shell does to the icon: its new notification area lacks it.
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof(icon);
        icon.hWnd = FindNotifier();
        icon.uID = 1;
        return icon.hWnd && Shell_NotifyIconW(NIM_DELETE, &icon);
    }
    if (command == L"taskbar-created")
        return SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0) != FALSE;
    if (command == L"screenshot" && args.size() > 1)
        return SaveScreenshot(args[1]);
    Print(L"unknown command " + command);
    return false;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    DWORD exitWait = 0;
    if (args.size() >= 2 && args[args.size() - 2] == L"--wait-exit")
    {
        exitWait = static_cast<DWORD>(std::wcstoul(args.back().c_str(), nullptr, 10));
        args.resize(args.size() - 2);
    }
    if (args.empty())
    {
        Print(L"usage: kvprobe <command> [arguments] [--wait-exit ms]");
        return 1;
    }
    KvBase::CKernelHandle process;
    if (exitWait)
        process.Reset(
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ProcessOf(FindNotifier())));
    bool done = Run(args);
    if (process)
    {
        std::optional<DWORD> code = WaitForExit(process.Get(), exitWait);
        Print(code ? L"exit " + std::to_wstring(*code) : std::wstring(L"still running"));
        done = done && code.has_value();
    }
    return done ? 0 : 1;
}
