/*
 * Builds the notifier's desktop alert and the dialog inside it, and picks the template, message
 * layout and postponement for each kind of notice. CKvsDesktopAlertWnd::Show records the owner and
 * calls DisplayWnd, which calls Create. Create hands AlertParams to the CRebootDlg the factory
 * makes, before the window exists, because OnInitDialog reads them. The dialog sets its message
 * through SetMessage, which grows the dialog until the whole text fits. A postponement goes from
 * the dialog to the alert window as WM_REMIND_LATER, is checked against the dialog's handle, and
 * is sent on to the owner before the alert closes itself.
 */
#include "AlertDlg.h"
#include "AlertText.h"
#include "resource.h"
#include "ResourceText.h"
#include <Accessible.h>
#include <OwnReport.h>
#include <KvTrace.h>
#include <ResourceModule.h>
#include <oleacc.h>
#include <algorithm>
#include <array>
#include <string>

namespace
{
// Minutes a postponement lasts when the close button or Escape dismisses a restart notice that
// allows postponing.
constexpr int32_t kCloseButtonPostponement = 10;
constexpr std::array<int32_t, 3> kPostponements = {10, 60, 240}; // items 179, 180, 181
} // namespace

// Install, uninstall and manage use the progress template while running and the restart notice
// once completed. The other listed operations always get the restart notice, and any unlisted code
// is Other.
AlertKind AlertKindFor(OperationCode op, bool completed)
{
    switch (op)
    {
    case install:
    case uninstall:
    case manage:
        return completed ? AlertKind::RestartNotice : AlertKind::OperationRunning;
    case repair:
    case upgrade:
    case removepatches:
    case applypatch:
        return AlertKind::RestartNotice;
    default:
        return AlertKind::Other;
    }
}

UINT AlertTemplate(AlertKind kind)
{
    // Only RestartNotice uses the reboot template. Other and OperationRunning share the progress
    // one.
    return kind == AlertKind::RestartNotice ? IDD_REBOOT : IDD_PROGRESS;
}

std::optional<int32_t> PostponementMinutes(UINT itemId)
{
    // The menu ids must be consecutive and in the array's order. IDM_AFTER_10_MIN maps to 10 and
    // IDM_AFTER_4_HOURS to 240. Anything outside, such as a dismissed menu's result, gives
    // nothing.
    if (itemId < IDM_AFTER_10_MIN || itemId > IDM_AFTER_4_HOURS)
        return std::nullopt;
    return kPostponements[itemId - IDM_AFTER_10_MIN];
}

int MessageWidth(const RECT& client, const RECT& templateMessage)
{
    // The template's left margin is kept on both sides. For example, a client 300 wide with the
    // message at left 10 gives 280. A client narrower than both margins clamps to 0.
    return std::max(0, static_cast<int>(client.right - 2 * templateMessage.left));
}

MessageLayout LayOutMessage(const RECT& client, const RECT& templateMessage, int belowTop, int textHeight)
{
    const int margin = templateMessage.left;
    // The bottom limit is half a margin above the control below, or a full margin above the client
    // bottom when there is none.
    const int limit = belowTop >= 0 ? belowTop - margin / 2 : client.bottom - margin;
    // The message never ends above the height its text needs. For example, with top 20, text 160
    // and a control below at 150 with margin 10, the limit is 145, the bottom is 180 and growBy is
    // 35.
    const int bottom = std::max(limit, static_cast<int>(templateMessage.top) + textHeight);
    const RECT message{templateMessage.left, templateMessage.top,
                       templateMessage.left + MessageWidth(client, templateMessage), bottom};
    return MessageLayout{message, bottom - limit};
}

namespace
{
RECT ChildRect(HWND parent, HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    // Maps the screen rectangle into the parent's client coordinates, so it can be compared with
    // GetClientRect.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The height `text` takes in `control`'s font when wrapped at `width`, as a static
// control draws it.
int TextHeight(HWND control, const std::wstring& text, int width)
{
    HDC dc = GetDC(control);
    if (!dc)
        return 0;
    // The control's own font must be selected, or the measured height would be for the DC's
    // default font.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT measured{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, oldFont);
    ReleaseDC(control, dc);
    return static_cast<int>(measured.bottom - measured.top);
}
} // namespace

// Every line of every notice shows, whatever the language, visual style or font: the
// message keeps within the dialog, and the dialog grows rather than cut the text.
void CInstallTrayDlg::SetMessage(const std::wstring& text)
{
    HWND dialog = GetHwnd();
    HWND message = GetDlgItem(dialog, IDC_MESSAGE);
    SetWindowTextW(message, text.c_str());
    RECT client{};
    GetClientRect(dialog, &client);
    const RECT placed = ChildRect(dialog, message);
    HWND below = GetDlgItem(dialog, IDC_REMIND_LATER);
    // A hidden reminder button counts as absent, so the message may extend to the dialog's bottom
    // margin.
    if (below && !(GetWindowLongPtrW(below, GWL_STYLE) & WS_VISIBLE))
        below = nullptr;
    const RECT belowRect = below ? ChildRect(dialog, below) : RECT{};
    // The text is measured at the width the layout will give the message, so the height matches
    // how it will wrap.
    const int textHeight = TextHeight(message, text, MessageWidth(client, placed));
    const MessageLayout layout = LayOutMessage(client, placed, below ? belowRect.top : -1, textHeight);
    SetWindowPos(message, nullptr, layout.message.left, layout.message.top,
                 layout.message.right - layout.message.left, layout.message.bottom - layout.message.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // When the text already fits, the dialog keeps its template size.
    if (layout.growBy <= 0)
        return;
    // The control below and the dialog's height move by the same amount, so the gap between them
    // is kept.
    if (below)
        SetWindowPos(below, nullptr, belowRect.left, belowRect.top + layout.growBy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT outer{};
    GetWindowRect(dialog, &outer);
    SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + layout.growBy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CInstallTrayDlg::OnInitDialog()
{
    KvFramework::CDesktopAlertDialog::OnInitDialog();
    // Clears the template's placeholder text until SetMessage sets the real notice.
    SetDlgItemTextW(GetHwnd(), IDC_MESSAGE, L"");
    SetDlgItemTextW(GetHwnd(), IDC_TITLE, kProductName);
    return true;
}

bool CRebootDlg::OnInitDialog()
{
    CInstallTrayDlg::OnInitDialog();
    // Only a restart notice can postpone. Any other notice closes outright when the close button
    // is pressed.
    if (m_params.kind == AlertKind::RestartNotice)
        OfferReminder();
    else
        m_postponeAllowed = false;
    m_closeButton.SubclassDlgItem(IDC_CLOSE, GetHwnd());
    m_closeButton.SetCrossColour(RGB(0, 0, 0));
    // Reachable with Tab, so a keyboard user can close without knowing Escape.
    HWND close = m_closeButton.GetHwnd();
    SetWindowLongPtrW(close, GWL_STYLE, GetWindowLongPtrW(close, GWL_STYLE) | WS_TABSTOP);
    // The message is set after OfferReminder, because hiding the reminder button lets the message
    // take the dialog's lower part.
    SetMessage(
        CAlertText(m_params.op, m_params.completed, m_params.deadline, m_params.interactive, m_params.shownAt)
            .Text());
    // This must run after OfferReminder, because the close button's description depends on the
    // final m_postponeAllowed.
    DescribeControls();
    HWND reminder = m_reminderButton.GetHwnd();
    if (reminder && (GetWindowLongPtrW(reminder, GWL_STYLE) & WS_VISIBLE)) // not hidden for lack of time
    {
        SetInitialFocus(reminder);
        // Returning false tells the dialog manager that the focus has already been set.
        return false;
    }
    return true; // the dialog manager gives the focus to the close button, the only tab stop
}

void CRebootDlg::DescribeControls()
{
    using KvFramework::AccessibleFacts;
    if (HWND reminder = m_reminderButton.GetHwnd())
        KvFramework::SetAccessibleFacts(reminder, AccessibleFacts{L"", L"", ROLE_SYSTEM_BUTTONMENU,
                                                                  STATE_SYSTEM_HASPOPUP,
                                                                  LoadResourceText(IDS_ACC_ACTION_OPEN)});
    KvFramework::SetAccessibleFacts(
        m_closeButton.GetHwnd(),
        AccessibleFacts{LoadResourceText(IDS_ACC_CLOSE),
                        m_postponeAllowed ? LoadResourceText(IDS_ACC_CLOSE_POSTPONES) : std::wstring(),
                        ROLE_SYSTEM_PUSHBUTTON, 0, LoadResourceText(IDS_ACC_ACTION_PRESS)});
    // Static texts are read by their window text: the whole message, the product name.
    for (int id : {IDC_MESSAGE, IDC_TITLE})
        KvFramework::SetAccessibleFacts(
            GetDlgItem(GetHwnd(), id),
            AccessibleFacts{L"", L"", ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY, L""});
}

void CRebootDlg::OfferReminder()
{
    m_reminderButton.SubclassDlgItem(IDC_REMIND_LATER, GetHwnd());
    // MNS_NOCHECK with MIM_APPLYTOSUBMENUS removes the check-mark column from the popup the button
    // shows.
    m_reminderMenu.Reset(LoadMenuW(KvFramework::ResourceModule(), MAKEINTRESOURCEW(IDM_REMIND_LATER)));
    MENUINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = MIM_STYLE | MIM_APPLYTOSUBMENUS;
    info.dwStyle = MNS_NOCHECK;
    SetMenuInfo(m_reminderMenu.Get(), &info);
    HMENU choices = GetSubMenu(m_reminderMenu.Get(), 0);

    const ReminderOffer& offer = m_params.offer;
    if (!offer.buttonShown)
    {
        ShowWindow(m_reminderButton.GetHwnd(), SW_HIDE);
        // Without the button, closing must not postpone silently either.
        m_postponeAllowed = false;
    }
    else
    {
        if (!offer.hourEnabled)
            EnableMenuItem(choices, IDM_AFTER_1_HOUR, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
        if (!offer.fourHoursEnabled)
            EnableMenuItem(choices, IDM_AFTER_4_HOURS, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
    }
    m_reminderButton.SetMenu(choices);
    m_reminderButton.SetRightArrow(true);
    m_reminderButton.SetStayPressed(true);
}

bool CRebootDlg::OnCommand(WORD id, WORD code, HWND)
{
    if (code != BN_CLICKED)
        return false;
    if (id == IDC_REMIND_LATER)
    {
        // A menu closed without a choice leaves the notice as it is.
        if (std::optional<int32_t> minutes = PostponementMinutes(m_reminderButton.MenuResult()))
            Postpone(*minutes);
        return true;
    }
    // Escape arrives as IDCANCEL and does what the close button does.
    if (id == IDC_CLOSE || id == IDCANCEL)
    {
        OnClose();
        return true;
    }
    return false;
}

void CRebootDlg::OnClose()
{
    // When postponing is allowed, closing means a 10-minute reminder rather than a plain close.
    // Otherwise WM_CLOSE goes to the alert window that hosts the dialog.
    if (m_postponeAllowed)
        Postpone(kCloseButtonPostponement);
    else
        SendMessageW(GetParent(GetHwnd()), WM_CLOSE, 0, 0);
}

void CRebootDlg::Postpone(int32_t minutes)
{
    // The report is tagged with the dialog's handle, which the alert window checks before it acts
    // on it. The minutes travel in lParam.
    KvFramework::SendOwnReport(GetHwnd(), GetParent(GetHwnd()), WM_REMIND_LATER, 0, minutes);
}

CKvsDesktopAlertWnd::CKvsDesktopAlertWnd(OperationCode op, bool completed, CDateTime deadline,
                                         bool interactive, CDateTime shownAt)
    : m_op(op), m_completed(completed), m_interactive(interactive), m_deadline(deadline), m_shownAt(shownAt),
      m_offer(ReminderOfferAt(shownAt, deadline))
{
}

void CKvsDesktopAlertWnd::Show(HWND owner)
{
    // This must be stored before DisplayWnd, because Create uses m_owner as the parent.
    m_owner = owner;
    SetAnimationType(KvFramework::AnimationType::Slide);
    SetAnimationSpeed(86);
    SetTransparency(255);
    SetSmallCaption(true);
    SetAutoCloseTime(0);
    DisplayWnd();
}

void CKvsDesktopAlertWnd::DisplayWnd()
{
    CFuncTraceContext trace(L"CKvsDesktopAlertWnd::DisplayWnd");
    UINT templateId = AlertTemplate(AlertKindFor(m_op, m_completed));
    // The factory always makes a CRebootDlg. Only the template differs by kind.
    Create(m_owner, templateId, nullptr, m_position, [] { return std::make_unique<CRebootDlg>(); });
    HICON icon = LoadIconW(KvFramework::ResourceModule(), MAKEINTRESOURCEW(IDI_KVTRAYNOTIFY));
    SendMessageW(GetHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(GetHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // A screen reader announcing the alert says whose it is and reads the whole notice.
    if (GetHwnd() && GetDialog())
    {
        wchar_t message[2048] = {};
        // This reads the text OnInitDialog has set. A message longer than the buffer is cut short
        // in the accessible description only.
        GetDlgItemTextW(GetDialog()->GetHwnd(), IDC_MESSAGE, message, ARRAYSIZE(message));
        KvFramework::SetAccessibleFacts(
            GetHwnd(), KvFramework::AccessibleFacts{kProductName, message, ROLE_SYSTEM_ALERT, 0, L""});
    }
}

bool CKvsDesktopAlertWnd::Create(HWND owner, UINT templateId, HMENU menu, POINT position,
                                 const KvFramework::DialogFactory& dialogFactory)
{
    CFuncTraceContext trace(L"CKvsDesktopAlertWnd::Create");
    // Dialog templates, menus and strings are loaded from the executable's module from here on.
    KvFramework::SetResourceModule(GetModuleHandleW(nullptr));
    std::wstring time = m_deadline.IsValid() ? m_deadline.Format(L"%H:%M:%S") : std::wstring(L"not set");
    trace.Trace(KvBase::Info, L"Op: %d, Timeout: %s, After: %d, Interactive: %d", static_cast<int>(m_op),
                time.c_str(), m_completed ? 1 : 0, m_interactive ? 1 : 0);

    SetCreationParams(owner, templateId, menu);
    SetHasCloseButton(false);
    std::unique_ptr<KvFramework::CDesktopAlertDialog> dialog = dialogFactory ? dialogFactory() : nullptr;
    // A dialog that is not a CInstallTrayDlg gets no parameters.
    if (auto* alertDialog = dynamic_cast<CInstallTrayDlg*>(dialog.get()))
        alertDialog->SetParams(AlertParams{AlertKindFor(m_op, m_completed), m_op, m_completed, m_interactive,
                                           m_deadline, m_shownAt, m_offer});
    // Parameters must be in place before CreateCommon creates the window and runs OnInitDialog.
    AttachDialog(std::move(dialog));
    return CreateCommon(position);
}

LRESULT CKvsDesktopAlertWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_REMIND_LATER: {
        // Only a choice made in this alert's own dialog postpones: the same message sent
        // or posted by another program, or by anything else of ours, is dropped.
        const KvFramework::CDesktopAlertDialog* dialog = GetDialog();
        if (!dialog || KvFramework::TakeOwnReport(message, wParam, lParam) != dialog->GetHwnd())
            return 0;
        // The owner takes a postponement only from the alert it shows: this window.
        KvFramework::SendOwnReport(GetHwnd(), m_owner, WM_REMIND_LATER, reinterpret_cast<WPARAM>(GetHwnd()),
                                   lParam);
        // The owner receives the postponement before this window closes.
        return SendMessageW(GetHwnd(), WM_CLOSE, 0, 0);
    }
    case WM_CLOSE:
        // Should the platform hold a shutdown-block reason for this window, it goes with it.
        ShutdownBlockReasonDestroy(GetHwnd());
        break;
    default:
        break;
    }
    // WM_CLOSE falls through, so the base class still closes the window.
    return KvFramework::CDesktopAlertWnd::HandleMessage(message, wParam, lParam);
}
