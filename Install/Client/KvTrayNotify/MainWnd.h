// The running instance's hidden main window: owner of the tray icon and the
// alerts, and the place where the notifier's life is decided.
#pragma once
#include <windows.h>

#include "DateTime.h"
#include "NotifierValues.h"
#include "TrayIcon.h"

#include <cstdint>

class CKvsDesktopAlertWnd;

constexpr UINT_PTR TIMER_TRAY_ANIMATION = 0xFFA1;
constexpr UINT_PTR TIMER_REMINDER = 0xFFAA;
constexpr UINT_PTR TIMER_RESTART = 0xFFAB;
constexpr UINT TRAY_ANIMATION_PERIOD_MS = 500;
constexpr WORD IDM_EXIT = 105;

// Minutes until the postponed notice comes back. A postponement that would pass
// the restart deadline is cut to 5 minutes before it; 0 means arm no reminder
// (too little time left to come back before the restart).
uint32_t ReminderMinutes(uint64_t requested, int32_t timeoutMinutes, int32_t remainingWholeMinutes);

// Now plus the timeout, or an invalid date when there is no timeout.
CDateTime RestartDeadline(int32_t timeoutMinutes);

class CMainWnd
{
  public:
    CMainWnd() = default;
    ~CMainWnd();
    CMainWnd(const CMainWnd&) = delete;
    CMainWnd& operator=(const CMainWnd&) = delete;

    // Sets up the window, COM, the tray icon and the first alert, then runs the
    // message loop; returns when the program ends. Throws KvBase::CKvError when
    // the window, COM or the tray images cannot be set up.
    void Create(OperationCode operation, bool completed, int32_t timeoutMinutes, bool interactive);

    LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void RegisterWindowClass(HINSTANCE instance);
    void CreateHiddenWindow(HINSTANCE instance);
    void StartCom();
    void StartTrayIcon();
    void RunMessageLoop(HACCEL accelerators);

    void OnAlertClosed(LPARAM alert);
    void OnTimer(UINT_PTR timer);
    void OnReminder();
    void OnRestart();
    void OnRemindLater(LPARAM minutes);
    void OnInstallComplete(LPARAM timeoutMinutes);

    void ShowNewAlert();
    void CloseCurrentAlert();

    HWND m_window = nullptr;
    // Not owned: an alert deletes itself with its window. While the operation runs
    // a closed alert stays current (no second alert then), so the pointer may
    // outlive its object; m_currentAlertWindow/m_currentAlertOpen say whether it
    // is still there to be closed.
    CKvsDesktopAlertWnd* m_currentAlert = nullptr;
    HWND m_currentAlertWindow = nullptr;
    bool m_currentAlertOpen = false;
    CTrayIcon m_trayIcon;
    UINT_PTR m_reminderTimer = 0;
    UINT_PTR m_animationTimer = 0;
    UINT_PTR m_restartTimer = 0;
    OperationCode m_operation = static_cast<OperationCode>(-1);
    bool m_completed = false;
    int32_t m_timeout = 0;
    bool m_interactive = false;
    CDateTime m_deadline;
};
