/*
 * Takes over an existing dialog push button by comctl32 subclassing, makes it owner-drawn and
 * passes its messages to a virtual HandleMessage inside a dispatch scope and the exception
 * boundary. The window leads to the object through a window property, and the subclass procedure
 * through its reference data; Detach removes both at WM_NCDESTROY or in the destructor, whichever
 * comes first. Draw paints background, face and focus and leaves the caption to DrawContent.
 */
#include "OwnerDrawButton.h"
#include "DispatchScope.h"
#include "MessageBoundary.h"
#include "KvHandle.h"
#include "VisualStyle.h"
#include <commctrl.h>

namespace KvFramework
{
namespace
{
constexpr wchar_t kObjectProperty[] = L"KvFramework.OwnerDrawButton";
constexpr UINT_PTR kSubclassId = 0x4B76; // any value; one subclass of ours per button
} // namespace

COwnerDrawButton::~COwnerDrawButton()
{
    Detach();
}

bool COwnerDrawButton::SubclassDlgItem(UINT id, HWND dialog)
{
    HWND button = GetDlgItem(dialog, static_cast<int>(id));
    // An object attaches to one button only: a second call, or a missing control, changes nothing.
    if (!button || m_hwnd)
        return false;
    m_hwnd = button;
    // Owner drawing makes the button call us for every state change, including the
    // pressed state it draws on its own without a WM_PAINT.
    LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    // The button type is one value in the BS_TYPEMASK bits, not a set of flags, so the old type is
    // cleared before BS_OWNERDRAW goes in.
    SetWindowLongPtrW(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    SetPropW(button, kObjectProperty, this);
    SetWindowSubclass(button, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    InvalidateRect(button, nullptr, TRUE);
    return true;
}

COwnerDrawButton* COwnerDrawButton::FromHandle(HWND button)
{
    return button ? static_cast<COwnerDrawButton*>(GetPropW(button, kObjectProperty)) : nullptr;
}

void COwnerDrawButton::Detach()
{
    // m_hwnd is cleared below, so after WM_NCDESTROY the destructor's call returns here.
    if (!m_hwnd)
        return;
    RemoveWindowSubclass(m_hwnd, SubclassProc, kSubclassId);
    RemovePropW(m_hwnd, kObjectProperty);
    m_hwnd = nullptr;
}

void COwnerDrawButton::Draw(const DRAWITEMSTRUCT& item)
{
    AlertPalette palette = CurrentPalette();
    // m_drawnPressed keeps the face pressed while the button itself is not selected, as while its
    // menu is open.
    bool pressed = m_drawnPressed || (item.itemState & ODS_SELECTED);
    bool disabled = (item.itemState & ODS_DISABLED) != 0;
    RECT rect = item.rcItem;
    HDC dc = item.hDC;

    FillRect(dc, &rect, KvBase::CBrushHandle(CreateSolidBrush(palette.background)).Get());
    if (!m_flat || m_hot || pressed)
    {
        const ButtonColours& colours = pressed ? palette.buttonPressed
                                       : m_hot ? palette.buttonHot
                                               : palette.button;
        DrawButtonFace(dc, rect, colours, ScaleForWindow(m_hwnd, palette.cornerRadius));
    }
    // Only the content sinks one pixel right and down; the focus rectangle below still uses
    // rcItem.
    if (pressed)
        OffsetRect(&rect, 1, 1);
    DrawContent(dc, rect, pressed, disabled);
    // Flat buttons too: a keyboard user must see where the focus is.
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT))
    {
        RECT focus = item.rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(dc, &focus);
    }
}

LRESULT COwnerDrawButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_MOUSEMOVE:
        // TME_LEAVE is asked for once per entry; WM_MOUSELEAVE ends the request, so the next move
        // after it asks again.
        if (!m_hot)
        {
            m_hot = true;
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hwnd, 0};
            TrackMouseEvent(&track);
            InvalidateRect(m_hwnd, nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
        m_hot = false;
        InvalidateRect(m_hwnd, nullptr, FALSE);
        break;
    case WM_KEYDOWN:
        if (OnDialogKey(wParam))
            return 0;
        break;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

// The alert's dialog is driven by a plain message loop, without IsDialogMessage: the
// buttons themselves give the keys their dialog meaning.
bool COwnerDrawButton::OnDialogKey(WPARAM key)
{
    HWND dialog = GetParent(m_hwnd);
    switch (key)
    {
    case VK_TAB:
        // From now on the focus is drawn: the user works with the keyboard.
        SendMessageW(GetAncestor(m_hwnd, GA_ROOT), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS),
                     0);
        // GetKeyState is negative while Shift is down, which walks the tab order backwards.
        if (HWND next = GetNextDlgTabItem(dialog, m_hwnd, GetKeyState(VK_SHIFT) < 0))
            SetFocus(next);
        return true;
    case VK_ESCAPE:
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    case VK_RETURN:
        // BM_CLICK makes the button click itself, so the dialog gets BN_CLICKED as from the mouse.
        SendMessageW(m_hwnd, BM_CLICK, 0, 0);
        return true;
    default:
        return false;
    }
}

LRESULT COwnerDrawButton::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefSubclassProc(m_hwnd, message, wParam, lParam);
}

void COwnerDrawButton::SetDrawnPressed(bool pressed)
{
    m_drawnPressed = pressed;
    if (m_hwnd)
    {
        InvalidateRect(m_hwnd, nullptr, FALSE);
        // Paints now rather than at the next WM_PAINT, so the state shows before a modal loop such
        // as a menu's starts.
        UpdateWindow(m_hwnd);
    }
}

LRESULT CALLBACK COwnerDrawButton::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                UINT_PTR, DWORD_PTR self) noexcept
{
    Detail::CDispatchScope scope;
    auto* button = reinterpret_cast<COwnerDrawButton*>(self);
    if (message == WM_NCDESTROY)
    {
        button->Detach();
        return DefSubclassProc(window, message, wParam, lParam);
    }
    return GuardMessage(message, LRESULT{0}, [&] { return button->HandleMessage(message, wParam, lParam); });
}

} // namespace KvFramework
