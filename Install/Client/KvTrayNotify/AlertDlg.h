// The desktop alert of the notifier: the pop-up that tells the user what the installer
// does and whether and when the computer restarts, with its dialogs and the choice to be
// reminded later.
#pragma once
#include "ReminderOffer.h"
#include "NotifierValues.h"
#include <CrossButton.h>
#include <DateTime.h>
#include <DesktopAlertDialog.h>
#include <DesktopAlertWnd.h>
#include "KvHandle.h"
#include <MenuButton.h>
#include <cstdint>
#include <optional>

// Kind of notice; the values are those the alert's dialog has always been given.
enum class AlertKind : int
{
    Other = 0,           // template 171
    RestartNotice = 1,   // template 170, may offer the reminder
    OperationRunning = 2 // template 171
};
AlertKind AlertKindFor(OperationCode op, bool completed);
UINT AlertTemplate(AlertKind kind);

// Minutes of the reminder menu's item, or nothing for an id the menu does not have.
std::optional<int32_t> PostponementMinutes(UINT itemId);

// Where the message goes in the dialog: inside its client area with the template's
// left margin on every side, above the control under it (the reminder button) when
// there is one, and as tall as its text needs; `growBy` is how much taller the dialog
// (and what is under the message) must become for that.
struct MessageLayout
{
    RECT message;
    int growBy;
};
// `templateMessage`: the message control as the template places it; `belowTop`: the top
// of the visible control under it, or -1; `textHeight`: the height the text needs at
// the width MessageWidth gives.
int MessageWidth(const RECT& client, const RECT& templateMessage);
MessageLayout LayOutMessage(const RECT& client, const RECT& templateMessage, int belowTop, int textHeight);

// What the alert window hands its dialog.
struct AlertParams
{
    AlertKind kind = AlertKind::Other;
    OperationCode op = static_cast<OperationCode>(-1);
    bool completed = false;
    bool interactive = false;
    CDateTime deadline;
    CDateTime shownAt;   // local time the notice is made at
    ReminderOffer offer; // the postponements a restart notice offers
};

// Common content of the notifier's alert dialogs: product name and message.
class CInstallTrayDlg : public KvFramework::CDesktopAlertDialog
{
  public:
    void SetParams(const AlertParams& params) { m_params = params; }
    const AlertParams& Params() const { return m_params; }

  protected:
    bool OnInitDialog() override;
    // Sets the message and lays it out so that every line of it shows.
    void SetMessage(const std::wstring& text);

    AlertParams m_params;
};

// The dialog of every alert: the message, the close button and, on a restart notice,
// the "Remind me later" menu button. It is worked with the keyboard as well: the focus
// starts on "Remind me later" (else on the close button), Space, Enter or Down open its
// menu, Tab moves between the buttons, and Escape acts as the close button.
class CRebootDlg : public CInstallTrayDlg
{
  public:
    bool PostponeAllowed() const { return m_postponeAllowed; }

  protected:
    bool OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;

  private:
    void OfferReminder();
    void Postpone(int32_t minutes);
    void DescribeControls();
    void OnClose();

    KvBase::CMenuHandle m_reminderMenu;
    KvFramework::CMenuButton m_reminderButton;
    KvFramework::CCrossButton m_closeButton;
    bool m_postponeAllowed = true;
};

// The alert pop-up. Create it with new and call Show: it deletes itself (and its dialog)
// once its window is destroyed. A postponement reaches the owner as WM_REMIND_LATER
// before the close notification.
class CKvsDesktopAlertWnd : public KvFramework::CDesktopAlertWnd
{
  public:
    // `shownAt`: the local time of showing, which decides whether the restart time
    // needs its date.
    CKvsDesktopAlertWnd(OperationCode op, bool completed, CDateTime deadline, bool interactive,
                        CDateTime shownAt = CDateTime::Now());
    // The postponements to offer, as the lifecycle decided them; without this call,
    // those the rule gives at `shownAt`.
    void SetReminderOffer(const ReminderOffer& offer) { m_offer = offer; }

    void Show(HWND owner);
    void DisplayWnd();
    bool Create(HWND owner, UINT templateId, HMENU menu, POINT position,
                const KvFramework::DialogFactory& dialogFactory) override;

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    OperationCode m_op;
    bool m_completed;
    bool m_interactive;
    CDateTime m_deadline;
    CDateTime m_shownAt;
    ReminderOffer m_offer;
    POINT m_position{-1, -1};
    HWND m_owner = nullptr;
};
