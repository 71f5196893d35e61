#include "AlertDlg.h"
#include "AlertText.h"
#include "resource.h"
#include "ResourceText.h"
#include <Accessible.h>
#include <KvTrace.h>
#include <ResourceModule.h>
#include <oleacc.h>
#include <array>
#include <string>

namespace
{
constexpr wchar_t kSourceFile[] = L"AlertDlg.cpp";
constexpr int32_t kNoDeadlineMinutes = 20000;
constexpr int32_t kDeadlineMargin = 5;
constexpr int32_t kCloseButtonPostponement = 10;
constexpr std::array<int32_t, 3> kPostponements = {10, 60, 240}; // items 179, 180, 181
} // namespace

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
    return kind == AlertKind::RestartNotice ? IDD_REBOOT : IDD_PROGRESS;
}

int32_t RemainingMinutes(const CDateTime& now, const CDateTime& deadline)
{
    if (!deadline.IsValid())
        return kNoDeadlineMinutes;
    return WholeMinutesBetween(now, deadline) - kDeadlineMargin;
}

ReminderOffer ReminderOfferFor(int32_t remaining)
{
    if (remaining < kPostponements[0])
        return ReminderOffer{false, false, false};
    return ReminderOffer{true, remaining >= kPostponements[1], remaining >= kPostponements[2]};
}

std::optional<int32_t> PostponementMinutes(UINT itemId)
{
    if (itemId < IDM_AFTER_10_MIN || itemId > IDM_AFTER_4_HOURS)
        return std::nullopt;
    return kPostponements[itemId - IDM_AFTER_10_MIN];
}

bool CInstallTrayDlg::OnInitDialog()
{
    KvFramework::CDesktopAlertDialog::OnInitDialog();
    SetDlgItemTextW(GetHwnd(), IDC_MESSAGE, L"");
    SetDlgItemTextW(GetHwnd(), IDC_TITLE, kProductName);
    return true;
}

bool CRebootDlg::OnInitDialog()
{
    CInstallTrayDlg::OnInitDialog();
    if (m_params.kind == AlertKind::RestartNotice)
        OfferReminder();
    else
        m_postponeAllowed = false;
    m_closeButton.SubclassDlgItem(IDC_CLOSE, GetHwnd());
    m_closeButton.SetCrossColour(RGB(0, 0, 0));
    // Reachable with Tab, so a keyboard user can close without knowing Escape.
    HWND close = m_closeButton.GetHwnd();
    SetWindowLongPtrW(close, GWL_STYLE, GetWindowLongPtrW(close, GWL_STYLE) | WS_TABSTOP);
    CAlertText text(m_params.op, m_params.completed, m_params.deadline, m_params.interactive,
                    m_params.shownAt);
    SetDlgItemTextW(GetHwnd(), IDC_MESSAGE, text.Text().c_str());
    DescribeControls();
    HWND reminder = m_reminderButton.GetHwnd();
    if (reminder && (GetWindowLongPtrW(reminder, GWL_STYLE) & WS_VISIBLE)) // not hidden for lack of time
    {
        SetInitialFocus(reminder);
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
    m_reminderMenu.Reset(LoadMenuW(KvFramework::ResourceModule(), MAKEINTRESOURCEW(IDM_REMIND_LATER)));
    MENUINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = MIM_STYLE | MIM_APPLYTOSUBMENUS;
    info.dwStyle = MNS_NOCHECK;
    SetMenuInfo(m_reminderMenu.Get(), &info);
    HMENU choices = GetSubMenu(m_reminderMenu.Get(), 0);

    ReminderOffer offer = ReminderOfferFor(RemainingMinutes(CDateTime::Now(), m_params.deadline));
    if (!offer.buttonShown)
    {
        ShowWindow(m_reminderButton.GetHwnd(), SW_HIDE);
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
    if (m_postponeAllowed)
        Postpone(kCloseButtonPostponement);
    else
        SendMessageW(GetParent(GetHwnd()), WM_CLOSE, 0, 0);
}

void CRebootDlg::Postpone(int32_t minutes)
{
    SendMessageW(GetParent(GetHwnd()), WM_REMIND_LATER, 0, minutes);
}

CKvsDesktopAlertWnd::CKvsDesktopAlertWnd(OperationCode op, bool completed, CDateTime deadline,
                                         bool interactive, CDateTime shownAt)
    : m_op(op), m_completed(completed), m_interactive(interactive), m_deadline(deadline), m_shownAt(shownAt)
{
}

void CKvsDesktopAlertWnd::Show(HWND owner)
{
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
    CFuncTraceContext trace(L"CKvsDesktopAlertWnd::DisplayWnd", kSourceFile, __LINE__);
    UINT templateId = AlertTemplate(AlertKindFor(m_op, m_completed));
    Create(m_owner, templateId, nullptr, m_position, [] { return std::make_unique<CRebootDlg>(); });
    HICON icon = LoadIconW(KvFramework::ResourceModule(), MAKEINTRESOURCEW(IDI_KVTRAYNOTIFY));
    SendMessageW(GetHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(GetHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // A screen reader announcing the alert says whose it is and reads the whole notice.
    if (GetHwnd() && GetDialog())
    {
        wchar_t message[2048] = {};
        GetDlgItemTextW(GetDialog()->GetHwnd(), IDC_MESSAGE, message, ARRAYSIZE(message));
        KvFramework::SetAccessibleFacts(
            GetHwnd(), KvFramework::AccessibleFacts{kProductName, message, ROLE_SYSTEM_ALERT, 0, L""});
    }
}

bool CKvsDesktopAlertWnd::Create(HWND owner, UINT templateId, HMENU menu, POINT position,
                                 const KvFramework::DialogFactory& dialogFactory)
{
    CFuncTraceContext trace(L"CKvsDesktopAlertWnd::Create", kSourceFile, __LINE__);
    KvFramework::SetResourceModule(GetModuleHandleW(nullptr));
    std::wstring time = m_deadline.IsValid() ? m_deadline.Format(L"%H:%M:%S") : std::wstring(L"not set");
    trace.Trace(KvBase::Info, L"Op: %d, Timeout: %s, After: %d, Interactive: %d", static_cast<int>(m_op),
                time.c_str(), m_completed ? 1 : 0, m_interactive ? 1 : 0);

    SetCreationParams(owner, templateId, menu);
    SetHasCloseButton(false);
    std::unique_ptr<KvFramework::CDesktopAlertDialog> dialog = dialogFactory ? dialogFactory() : nullptr;
    if (auto* alertDialog = dynamic_cast<CInstallTrayDlg*>(dialog.get()))
        alertDialog->SetParams(AlertParams{AlertKindFor(m_op, m_completed), m_op, m_completed, m_interactive,
                                           m_deadline, m_shownAt});
    AttachDialog(std::move(dialog));
    return CreateCommon(position);
}

LRESULT CKvsDesktopAlertWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_REMIND_LATER:
        // The owner takes a postponement only from the alert it shows: this window.
        SendMessageW(m_owner, WM_REMIND_LATER, reinterpret_cast<WPARAM>(GetHwnd()), lParam);
        return SendMessageW(GetHwnd(), WM_CLOSE, 0, 0);
    case WM_CLOSE:
        // Should the platform hold a shutdown-block reason for this window, it goes with it.
        ShutdownBlockReasonDestroy(GetHwnd());
        break;
    default:
        break;
    }
    return KvFramework::CDesktopAlertWnd::HandleMessage(message, wParam, lParam);
}
