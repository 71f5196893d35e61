// Restart of the computer and the interactive-session count, for the installer
// and the tray notifier.
#pragma once
#include <windows.h>
#include <wtsapi32.h>
#include <cstdint>

// Flags of RestartOs.
constexpr uint32_t RESTART_SUPPRESS = 1;           // do not restart at all
constexpr uint32_t RESTART_ONLY_WITHOUT_USERS = 2; // do not restart while a user is logged on
constexpr uint32_t RESTART_NATIVE = 4;             // restart through ntdll instead of the documented calls

// Why the computer restarts, as Windows records it in its event log and offers it to
// tools: a planned restart that an application installation asked for. Both the
// shutdown request and the forced fallback give it.
constexpr DWORD kInstallRestartReason =
    SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED;

// Restarts the computer. Returns ERROR_FUNCTION_NOT_CALLED when a flag skipped the
// restart, the last error when Windows refused both the shutdown request and the
// forced log-off restart (the trace tells both), and 0 when the restart is under way.
// The native way reports nothing.
uint32_t RestartOs(uint32_t flags);

// Number of sessions a user works in; 0 when the session list cannot be read.
uint32_t GetInteractiveUsersCount();

// A session counts when it is active, or disconnected but not the services session 0.
bool IsInteractiveSession(DWORD sessionId, WTS_CONNECTSTATE_CLASS state);
