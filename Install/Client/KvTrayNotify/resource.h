// Resource ids of KvTrayNotify.
#pragma once

// ---- String table (103-170): texts of the alerts and the tooltip ----
// Ids 104-132, 144 and 163-165 stay in every table although no composition rule reads them.
#define IDS_PROGRAM_NAME 103
#define IDS_LEGACY_INSTALL_RUNNING 104
#define IDS_LEGACY_UNINSTALL_RUNNING 105
#define IDS_LEGACY_INSTALL_DONE 106
#define IDS_LEGACY_UNINSTALL_DONE 107
#define IDS_LEGACY_INSTALL_RUNNING_SHORT 108
#define IDS_LEGACY_UNINSTALL_RUNNING_SHORT 109
#define IDS_LEGACY_INSTALL_DONE_COUNTDOWN 110
#define IDS_LEGACY_INSTALL_RUNNING_TIP 111
#define IDS_LEGACY_UNINSTALL_RUNNING_TIP 112
#define IDS_LEGACY_UNINSTALL_DONE_COUNTDOWN 113
#define IDS_LEGACY_INSTALL_DONE_TIP 114
#define IDS_LEGACY_UNINSTALL_DONE_TIP 115
#define IDS_LEGACY_PATCH_REMOVAL_RUNNING_TIP 116
#define IDS_LEGACY_PATCH_REMOVAL_RUNNING 117
#define IDS_LEGACY_PATCH_REMOVAL_RUNNING_SHORT 118
#define IDS_LEGACY_PATCH_REMOVAL_DONE_COUNTDOWN 119
#define IDS_LEGACY_PATCH_REMOVAL_DONE 120
#define IDS_LEGACY_PATCH_REMOVAL_DONE_TIP 121
#define IDS_LEGACY_PATCH_INSTALL_RUNNING 122
#define IDS_LEGACY_PATCH_INSTALL_DONE 123
#define IDS_LEGACY_PATCH_INSTALL_DONE_COUNTDOWN 124
#define IDS_LEGACY_PATCH_INSTALL_RUNNING_TIP 125
#define IDS_LEGACY_PATCH_INSTALL_DONE_TIP 126
#define IDS_LEGACY_PATCH_INSTALL_RUNNING_SHORT 127
#define IDS_LEGACY_UPDATE_RUNNING_TIP 128
#define IDS_LEGACY_UPDATE_DONE 129
#define IDS_LEGACY_UPDATE_DONE_COUNTDOWN 130
#define IDS_LEGACY_UPDATE_DONE_TIP 131
#define IDS_LEGACY_UPDATE_RUNNING 132
#define IDS_FRAME_TASK_NEEDS_RESTART 133
#define IDS_FRAME_RUNNING 134
#define IDS_WORD_INSTALL 135
#define IDS_WORD_UNINSTALL 136
#define IDS_WORD_UPGRADE 137
#define IDS_WORD_APPLYPATCH 138
#define IDS_WORD_REMOVEPATCHES 139
#define IDS_WORD_REPAIR 140
#define IDS_SUFFIX_AUTOMATIC_MODE 141
#define IDS_FRAME_FINISHED 142
#define IDS_TIP_RUNNING 143
#define IDS_LEGACY_FRAME_FINISHED_SHORT 144
#define IDS_COMPLETION_NEUTER 146
#define IDS_COMPLETION_FEMININE 147
#define IDS_WORD_MANAGE 148
#define IDS_FORM_FEMININE 149
#define IDS_FORM_NEUTER 150
#define IDS_TIP_FINISHED 151
#define IDS_RESTART_SENTENCE 162
#define IDS_POSTPONE_10_MINUTES 163
#define IDS_POSTPONE_1_HOUR 164
#define IDS_POSTPONE_4_HOURS 165
#define IDS_RESTART_SENTENCE_SESSION 166
#define IDS_TIP_RESTART_NEEDED 170

// ---- String table (190-193): what screen readers say about the alert's controls ----
#define IDS_ACC_CLOSE 190           // name of the close button, which shows only a cross
#define IDS_ACC_CLOSE_POSTPONES 191 // its description when closing postpones the notice
#define IDS_ACC_ACTION_PRESS 192    // default action of the close button
#define IDS_ACC_ACTION_OPEN 193     // default action of "Remind me later", which opens its menu

// ---- Dialogs, controls, menus, icons ----

// Icons
#define IDI_KVTRAYNOTIFY 130  // tray still image, alert pop-up and main window icon
#define IDI_ALERT_PICTURE 134 // picture in the alert dialogs
#define IDI_TRAY_FRAME1 150   // tray animation, first image
#define IDI_TRAY_FRAME2 151   // tray animation, second image

// Dialog templates of the alert
#define IDD_REBOOT 170        // restart notice with "Remind me later"
#define IDD_PROGRESS 171      // operation running
#define IDD_LEGACY_CLOSE 3001 // older layouts, kept in the resources, not shown
#define IDD_LEGACY_REMIND 3002
#define IDD_LEGACY_REMIND_TITLED 3003

// Controls of the alert dialogs
#define IDC_REMIND_IN_LIST 163
#define IDC_REMIND_IN_LABEL 164
#define IDC_TITLE 172
#define IDC_REMIND_LATER 173
#define IDC_LEGACY_CLOSE 3001
#define IDC_MESSAGE 3002
#define IDC_CLOSE 3003

// Reminder menu
#define IDM_REMIND_LATER 171
#define IDM_AFTER_10_MIN 179
#define IDM_AFTER_1_HOUR 180
#define IDM_AFTER_4_HOURS 181

// Main window: the command that ends the program as WM_CLOSE does. The program has
// no menu that sends it; another program may. Command and string ids are looked up
// separately, so it may share its number with a string.
#define IDM_EXIT 105

// Application manifest
#define IDR_MANIFEST 1
