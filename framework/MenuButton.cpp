#include "MenuButton.h"
#include "VisualStyle.h"

namespace KvFramework
{
namespace
{
constexpr int kArrowWidth = 14; // pixels at 96 DPI, right of the text
}

void CMenuButton::ShowMenu()
{
    HWND button = GetHwnd();
    if (!button || !m_menu)
        return;
    if (m_stayPressed)
        SetDrawnPressed(true);
    RECT rect{};
    GetWindowRect(button, &rect);
    POINT at = m_rightArrow ? POINT{rect.right, rect.top} : POINT{rect.left, rect.bottom};
    m_menuResult = static_cast<UINT>(TrackPopupMenu(
        m_menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, button, nullptr));
    SetDrawnPressed(false);
    // Last: the command may close the alert and destroy this button's window.
    if (m_menuResult != 0)
        SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
}

void CMenuButton::DrawContent(HDC dc, const RECT& content, bool pressed, bool disabled)
{
    AlertPalette palette = CurrentPalette();
    HWND button = GetHwnd();
    COLORREF textColour = disabled             ? palette.disabledText
                          : pressed || IsHot() ? palette.buttonHotText
                                               : palette.buttonText;
    RECT text = content;
    if (m_rightArrow)
    {
        int arrowWidth = ScaleForWindow(button, kArrowWidth);
        RECT arrow{content.right - arrowWidth, content.top, content.right - ScaleForWindow(button, 4),
                   content.bottom};
        DrawRightArrow(dc, arrow, textColour);
        text.right -= arrowWidth;
        text.left += ScaleForWindow(button, 4);
    }
    wchar_t caption[128] = {};
    GetWindowTextW(button, caption, 128);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, textColour);
    DrawTextW(dc, caption, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
}

LRESULT CMenuButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The whole button opens the menu; the plain button's own click (and its
        // BN_CLICKED) never starts.
        SetFocus(GetHwnd());
        ShowMenu();
        return 0;
    case WM_LBUTTONUP:
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE || wParam == VK_RETURN || wParam == VK_DOWN)
        {
            // The character of this key is already queued; the menu would take it as
            // a mnemonic it does not have and close again.
            MSG character;
            PeekMessageW(&character, GetHwnd(), WM_CHAR, WM_CHAR, PM_REMOVE);
            ShowMenu();
            return 0;
        }
        break;
    case WM_KEYUP:
        if (wParam == VK_SPACE)
            return 0;
        break;
    default:
        break;
    }
    return COwnerDrawButton::HandleMessage(message, wParam, lParam);
}

} // namespace KvFramework
