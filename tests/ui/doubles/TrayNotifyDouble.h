// What the substitute tray-notification server saw, read by the tests through the
// exported KvTrayDoubleReport().
#pragma once
#include <windows.h>

struct TrayDoubleReport
{
    int variant;        // 0: no instance made, 8: Windows 8 interface, 7: earlier interface
    wchar_t calls[512]; // "register(cb);unregister(81);setpreference;" ...
    int preferenceCalls;
    BYTE handedBack[120];        // the record given to the last preference call
    wchar_t handedBackPath[260]; // the path that record points to
};

// Behaviour chosen through the environment variable KV_TRAY_DOUBLE: "fail-create",
// "fail-unregister", "no-match" (no item of the host program), or normal.
using KvTrayDoubleReportFn = const TrayDoubleReport*(WINAPI*)();
