/*
 * Runs a child dialog, made from a template, inside the alert window and paints it in the alert
 * palette. Create hands this object to the dialog procedure, which routes messages to
 * HandleMessage. WM_INITDIALOG calls OnInitDialog, which makes the background brush and swaps each
 * icon static for an entry in m_icons that WM_PAINT draws. The brush serves erasing and the colour
 * messages until OnColoursChanged replaces it. RememberFocus keeps the focused control in m_focus
 * while the alert is inactive, and RestoreFocus gives it back or falls back to the first tab stop.
 */
#include "DesktopAlertDialog.h"
#include "OwnerDrawButton.h"
#include "ResourceModule.h"
#include "VisualStyle.h"

namespace KvFramework
{

CDesktopAlertDialog::~CDesktopAlertDialog()
{
    if (m_hwnd)
    {
        DetachFromWindow();
        DestroyWindow(m_hwnd);
    }
}

bool CDesktopAlertDialog::Create(HWND parent, UINT templateId)
{
    // A modeless dialog with `this` as its creation parameter; the result says only whether a
    // window was made.
    return CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(templateId), parent, DialogProc,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

bool CDesktopAlertDialog::OnInitDialog()
{
    m_background.Reset(CreateSolidBrush(CurrentPalette().background));
    HideIconControls();
    return true;
}

bool CDesktopAlertDialog::OnCommand(WORD id, WORD, HWND)
{
    // Only IDCANCEL is handled, by asking the parent alert window to close; other commands return
    // false so derived dialogs can take them.
    if (id != IDCANCEL)
        return false;
    SendMessageW(GetParent(m_hwnd), WM_CLOSE, 0, 0);
    return true;
}

void CDesktopAlertDialog::SetInitialFocus(HWND control)
{
    m_focus = control;
}

void CDesktopAlertDialog::RememberFocus()
{
    HWND focus = GetFocus();
    // Only a control inside this dialog is recorded, so focus that left for another program does
    // not overwrite it.
    if (focus && IsChild(m_hwnd, focus))
        m_focus = focus;
}

void CDesktopAlertDialog::RestoreFocus()
{
    if (!m_hwnd)
        return;
    // The control's own visibility: the whole alert may still be hidden while it is made.
    HWND target = m_focus;
    // A stored control that is gone, hidden or disabled gives way to the first tab stop, and with
    // none the dialog itself takes the focus.
    if (!target || !IsChild(m_hwnd, target) || !(GetWindowLongPtrW(target, GWL_STYLE) & WS_VISIBLE) ||
        !IsWindowEnabled(target))
        target = GetNextDlgTabItem(m_hwnd, nullptr, FALSE);
    SetFocus(target ? target : m_hwnd);
}

void CDesktopAlertDialog::OnColoursChanged()
{
    // Only a brush that OnInitDialog already made is replaced; before WM_INITDIALOG there is
    // nothing to recolour.
    if (m_background)
        m_background.Reset(CreateSolidBrush(CurrentPalette().background));
}

void CDesktopAlertDialog::Rescale(UINT oldDpi, UINT newDpi)
{
    if (!m_hwnd || oldDpi == 0 || newDpi == 0 || oldDpi == newDpi)
        return;
    auto scale = [&](LONG value) {
        return MulDiv(value, static_cast<int>(newDpi), static_cast<int>(oldDpi));
    };

    // The dialog manager made the template's font for the old DPI; ours replaces it.
    KvBase::CFontHandle font;
    LOGFONTW logFont{};
    auto current = reinterpret_cast<HFONT>(SendMessageW(m_hwnd, WM_GETFONT, 0, 0));
    // A font made by an earlier Rescale is the one the controls use now, so it is the base for the
    // next scale.
    if (m_scaledFont)
        current = m_scaledFont.Get();
    if (current && GetObjectW(current, sizeof(logFont), &logFont))
    {
        // Heights and widths scale alike: from 96 to 144 DPI, a height of -12 becomes -18.
        logFont.lfHeight = scale(logFont.lfHeight);
        logFont.lfWidth = scale(logFont.lfWidth);
        font.Reset(CreateFontIndirectW(&logFont));
    }
    for (HWND child = GetWindow(m_hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        RECT rect{};
        GetWindowRect(child, &rect);
        // Each control's rectangle, in dialog client coordinates, is scaled as a whole; from 96 to
        // 144 a control at (10, 20) that is 100 wide moves to (15, 30) and becomes 150 wide.
        MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&rect), 2);
        SetWindowPos(child, nullptr, scale(rect.left), scale(rect.top), scale(rect.right - rect.left),
                     scale(rect.bottom - rect.top), SWP_NOZORDER | SWP_NOACTIVATE);
        if (font)
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), FALSE);
    }
    // The icon places are scaled too, because their hidden controls no longer draw them.
    for (IconPlace& place : m_icons)
        place.rect = RECT{scale(place.rect.left), scale(place.rect.top), scale(place.rect.right),
                          scale(place.rect.bottom)};
    RECT dialog{};
    GetWindowRect(m_hwnd, &dialog);
    SetWindowPos(m_hwnd, nullptr, 0, 0, scale(dialog.right - dialog.left), scale(dialog.bottom - dialog.top),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (font)
        m_scaledFont = std::move(font); // the controls no longer use the previous one
    InvalidateRect(m_hwnd, nullptr, TRUE);
}

void CDesktopAlertDialog::HideIconControls()
{
    wchar_t className[16] = {};
    for (HWND child = GetWindow(m_hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        if (!GetClassNameW(child, className, 16) || lstrcmpiW(className, L"Static") != 0 ||
            (style & SS_TYPEMASK) != SS_ICON)
            continue;
        IconPlace place{};
        // The place is kept in dialog client coordinates, where PaintIcons draws, and the icon
        // handle is read before the control is hidden.
        GetWindowRect(child, &place.rect);
        MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&place.rect), 2);
        place.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        m_icons.push_back(place);
        ShowWindow(child, SW_HIDE);
    }
}

void CDesktopAlertDialog::PaintIcons(HDC dc) const
{
    for (const IconPlace& place : m_icons)
    {
        if (place.icon)
            DrawIconEx(dc, place.rect.left, place.rect.top, place.icon, place.rect.right - place.rect.left,
                       place.rect.bottom - place.rect.top, 0, nullptr, DI_NORMAL);
    }
}

INT_PTR CDesktopAlertDialog::ColourControl(HDC dc)
{
    AlertPalette palette = CurrentPalette();
    SetTextColor(dc, palette.text);
    SetBkColor(dc, palette.background);
    // The returned brush paints the control's background, and its text takes the palette's text
    // colour.
    return reinterpret_cast<INT_PTR>(m_background.Get());
}

INT_PTR CDesktopAlertDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_INITDIALOG:
        // The alert gives the focus once it is on the screen: given now, it would activate
        // the hidden pop-up, and the notice would wait for that before it is painted.
        if (OnInitDialog())
            m_focus = nullptr; // the first tab stop, as the dialog manager would choose
        // FALSE keeps the dialog manager from setting the focus itself.
        return FALSE;
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? TRUE : FALSE;
    case WM_KEYDOWN:
        // The dialog itself has the focus only when it has no control to give it to.
        if (wParam != VK_ESCAPE)
            return FALSE;
        OnCommand(IDCANCEL, BN_CLICKED, nullptr);
        return TRUE;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(m_hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, m_background.Get());
        // A dialog procedure reports a message's result through DWLP_MSGRESULT; 1 says the
        // background is erased.
        SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(m_hwnd, &paint);
        PaintIcons(dc);
        EndPaint(m_hwnd, &paint);
        return TRUE;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // Without a brush yet, FALSE leaves the colours to the default handling.
        return m_background ? ColourControl(reinterpret_cast<HDC>(wParam)) : FALSE;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // Only buttons that have a COwnerDrawButton object are drawn here; any other item goes to
        // the default handling.
        COwnerDrawButton* button = COwnerDrawButton::FromHandle(item->hwndItem);
        if (!button)
            return FALSE;
        button->Draw(*item);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace KvFramework
