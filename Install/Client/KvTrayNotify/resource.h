// Resource ids of KvTrayNotify.
#pragma once

// ---- String table (103-170): texts of the alerts and the tooltip ----

// ---- Dialogs, controls, menus, icons ----

// Icons
#define IDI_KVTRAYNOTIFY            130 // tray still image, alert pop-up and main window icon
#define IDI_ALERT_PICTURE           134 // picture in the alert dialogs
#define IDI_TRAY_FRAME1             150 // tray animation, first image
#define IDI_TRAY_FRAME2             151 // tray animation, second image

// Dialog templates of the alert
#define IDD_REBOOT                  170 // restart notice with "Remind me later"
#define IDD_PROGRESS                171 // operation running
#define IDD_LEGACY_CLOSE            3001 // older layouts, kept in the resources, not shown
#define IDD_LEGACY_REMIND           3002
#define IDD_LEGACY_REMIND_TITLED    3003

// Controls of the alert dialogs
#define IDC_REMIND_IN_LIST          163
#define IDC_REMIND_IN_LABEL         164
#define IDC_TITLE                   172
#define IDC_REMIND_LATER            173
#define IDC_LEGACY_CLOSE            3001
#define IDC_MESSAGE                 3002
#define IDC_CLOSE                   3003

// Reminder menu
#define IDM_REMIND_LATER            171
#define IDM_AFTER_10_MIN            179
#define IDM_AFTER_1_HOUR            180
#define IDM_AFTER_4_HOURS           181

// Application manifest
#define IDR_MANIFEST                1
