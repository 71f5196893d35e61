#include "DesktopAlertDialog.h"
#include "DispatchScope.h"
#include "OwnerDrawButton.h"
#include "ResourceModule.h"
#include "VisualStyle.h"

namespace KvFramework
{

CDesktopAlertDialog::~CDesktopAlertDialog()
{
    if (m_hwnd)
    {
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

bool CDesktopAlertDialog::Create(HWND parent, UINT templateId)
{
    return CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(templateId), parent, DialogProc,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

bool CDesktopAlertDialog::OnInitDialog()
{
    m_background.Reset(CreateSolidBrush(CurrentPalette().background));
    HideIconControls();
    return true;
}

bool CDesktopAlertDialog::OnCommand(WORD, WORD, HWND)
{
    return false;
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
    return reinterpret_cast<INT_PTR>(m_background.Get());
}

INT_PTR CDesktopAlertDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_INITDIALOG:
        return OnInitDialog() ? TRUE : FALSE;
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? TRUE : FALSE;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(m_hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, m_background.Get());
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
        return m_background ? ColourControl(reinterpret_cast<HDC>(wParam)) : FALSE;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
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

INT_PTR CALLBACK CDesktopAlertDialog::DialogProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) noexcept
{
    if (message == WM_INITDIALOG)
    {
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        reinterpret_cast<CDesktopAlertDialog*>(lParam)->m_hwnd = window;
    }
    auto* self = reinterpret_cast<CDesktopAlertDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return FALSE;
    Detail::CDispatchScope scope;
    INT_PTR result = self->HandleMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY)
    {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->m_hwnd = nullptr;
    }
    return result;
}

} // namespace KvFramework
