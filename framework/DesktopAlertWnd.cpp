/*
 * Shows a topmost tool window that hosts a CDesktopAlertDialog under a painted caption, slides it
 * up from the bottom of the work area, and closes it on a timer, a click or a command. Create
 * stores the parameters, attaches the dialog and runs CreateCommon, which makes the window,
 * creates the dialog inside it, places it with PlaceOnMonitor and starts StartAnimation.
 * m_finalRect holds the whole target rectangle; ApplyPosition shows its bottom-anchored part as
 * m_animationStep advances. Arrival announces the alert, starts auto-close and tells the owner;
 * closing tells the owner, and OnWindowGone defers the object's deletion.
 */
#include "DesktopAlertWnd.h"
#include "OwnReport.h"
#include "Application.h"
#include "DispatchScope.h"
#include "MessageBoundary.h"
#include "KvHandle.h"
#include "VisualStyle.h"
#include <algorithm>

namespace KvFramework
{
namespace
{
constexpr wchar_t kWindowClass[] = L"KvFramework.DesktopAlert";
constexpr UINT_PTR kAnimationTimer = 1;
constexpr UINT_PTR kAutoCloseTimer = 2;
// Pixels at 96 DPI.
constexpr int kBorder = 1;
constexpr int kSmallCaption = 8;
constexpr int kSmallCaptionWithCloseBox = 16;
constexpr int kLargeCaption = 22;

HINSTANCE CodeModule()
{
    // The module holding this code, which may differ from the process executable; its reference
    // count is left unchanged.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CodeModule), &module);
    return module;
}

int Width(const RECT& r)
{
    return r.right - r.left;
}
int Height(const RECT& r)
{
    return r.bottom - r.top;
}
} // namespace

UINT AlertClosedMessage()
{
    // Registered once per process; every window that registers the same name gets the same message
    // number.
    static const UINT message = RegisterWindowMessageW(L"KvFramework.DesktopAlertClosed");
    return message;
}

UINT AlertArrivedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"KvFramework.DesktopAlertArrived");
    return message;
}

RECT AlertPlacement(const RECT& workArea, SIZE size, POINT requested)
{
    // With a work area of (0, 0, 1920, 1040) and a 300 by 150 alert, (-1, -1) gives (1620, 890,
    // 1920, 1040).
    if (requested.x == -1 && requested.y == -1)
        return RECT{workArea.right - size.cx, workArea.bottom - size.cy, workArea.right, workArea.bottom};
    // Clamped against the far edge first and then the near one: a request of (1800, 20) becomes
    // left 1620, top 20, and an alert larger than the work area sticks to its left or top edge.
    LONG left = std::max(workArea.left, std::min(requested.x, workArea.right - size.cx));
    LONG top = std::max(workArea.top, std::min(requested.y, workArea.bottom - size.cy));
    return RECT{left, top, left + size.cx, top + size.cy};
}

int SlideVisibleHeight(int fullHeight, int step, int steps)
{
    // Step 3 of 10 at a full height of 150 shows 45; zero or negative steps, or the last step,
    // show all of it.
    if (steps <= 0 || step >= steps)
        return fullHeight;
    return std::max(0, fullHeight * step / steps);
}

CDesktopAlertWnd::~CDesktopAlertWnd()
{
    if (m_hwnd)
    {
        // Cleared so that OnWindowGone, run as the window goes, does not queue a second delete of
        // this object.
        m_deleteWithWindow = false;
        DestroyWindow(m_hwnd);
    }
}

bool CDesktopAlertWnd::Create(HWND owner, UINT templateId, HMENU menu, POINT position,
                              const DialogFactory& dialogFactory)
{
    SetCreationParams(owner, templateId, menu);
    // Without a factory, or with one that returns null, CreateCommon fails because there is no
    // dialog.
    AttachDialog(dialogFactory ? dialogFactory() : nullptr);
    return CreateCommon(position);
}

void CDesktopAlertWnd::SetCreationParams(HWND owner, UINT templateId, HMENU menu)
{
    m_owner = owner;
    m_templateId = templateId;
    m_menu = menu;
}

void CDesktopAlertWnd::RegisterWindowClass()
{
    // Registered once per process, with no background brush; erasing is left to Paint.
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DROPSHADOW;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = CodeModule();
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassExW(&windowClass);
    }();
    (void)atom;
}

bool CDesktopAlertWnd::CreateCommon(POINT position)
{
    // Fails for an object that already has a window or has no dialog.
    if (m_hwnd || !m_dialog)
        return false;
    RegisterWindowClass();
    DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | (m_transparency < 255 ? WS_EX_LAYERED : 0);
    const wchar_t* title = CApplication::Current() ? CApplication::Current()->Name().c_str() : L"";
    // The creator owns the object until the window exists: a creation that fails after
    // WM_NCCREATE destroys the window inside CreateWindowExW, and must not take the object with it.
    m_deleteWithWindow = false;
    // Made at zero size and hidden; StartAnimation later gives it its size and shows it.
    if (!CreateWindowExW(exStyle, kWindowClass, title, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, m_owner,
                         nullptr, CodeModule(), this))
        return false;
    m_deleteWithWindow = true;
    if (m_transparency < 255)
        SetLayeredWindowAttributes(m_hwnd, 0, m_transparency, LWA_ALPHA);
    if (!m_dialog->Create(m_hwnd, m_templateId))
    {
        // The owner may still hold this object; it stays, without a window.
        m_deleteWithWindow = false;
        DestroyWindow(m_hwnd);
        return false;
    }

    // BorderWidth and CaptionHeight scale by this value, so it must be set before the placement.
    m_dpi = GetDpiForWindow(m_hwnd);
    if (m_dpi == 0)
        m_dpi = USER_DEFAULT_SCREEN_DPI;
    ShowWindow(m_dialog->GetHwnd(), SW_SHOWNA);
    m_position = position;
    PlaceOnMonitor(MonitorFromPoint(position, MONITOR_DEFAULTTOPRIMARY));
    StartAnimation();
    // Painted now, not when the creator's next message loop gets round to it: whatever
    // the creator does next (the tray, say) must not keep the user from reading.
    UpdateWindow(m_hwnd);
    // Without a slide the alert is already whole; a sliding alert reports from OnTimer instead.
    if (m_animationStep >= kSlideSteps)
        ReportArrival();
    // The keyboard stays with whatever program the user is typing in: the notice is
    // shown without activation and takes the focus only when the user brings it to
    // the front (WM_ACTIVATE). A key meant for a document must never postpone or close it.
    return true;
}

SIZE CDesktopAlertWnd::PopupSize() const
{
    RECT dialog{};
    if (m_dialog && m_dialog->GetHwnd())
        GetWindowRect(m_dialog->GetHwnd(), &dialog);
    int border = BorderWidth();
    // At 96 DPI a 280 by 120 dialog with the thin caption and close box gives 282 by 138; with no
    // dialog window, only the border and caption remain.
    return SIZE{Width(dialog) + 2 * border, Height(dialog) + CaptionHeight() + 2 * border};
}

void CDesktopAlertWnd::PlaceOnMonitor(HMONITOR monitor)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info))
        return;
    if (m_dialog && m_dialog->GetHwnd())
        SetWindowPos(m_dialog->GetHwnd(), nullptr, BorderWidth(), BorderWidth() + CaptionHeight(), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Where the user dragged it, it stays as far as the work area allows.
    POINT requested = m_movedByUser ? POINT{m_finalRect.left, m_finalRect.top} : m_position;
    m_finalRect = AlertPlacement(info.rcWork, PopupSize(), requested);
}

HMONITOR CDesktopAlertWnd::PresentMonitor() const
{
    if (HMONITOR monitor = MonitorFromRect(&m_finalRect, MONITOR_DEFAULTTONULL))
        return monitor;
    return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

void CDesktopAlertWnd::ApplyPosition()
{
    int height = SlideVisibleHeight(Height(m_finalRect), m_animationStep, kSlideSteps);
    // Anchored at the bottom, so the window's top edge rises as the visible height grows.
    SetWindowPos(m_hwnd, nullptr, m_finalRect.left, m_finalRect.bottom - height, Width(m_finalRect), height,
                 SWP_NOACTIVATE | SWP_NOZORDER);
}

void CDesktopAlertWnd::OnDpiChanged(UINT dpi, const RECT* suggested)
{
    if (dpi == 0 || dpi == m_dpi)
        return;
    // Rescaled before m_dpi changes, since the dialog needs the old DPI as well as the new one.
    if (m_dialog)
        m_dialog->Rescale(m_dpi, dpi);
    // Set before the placement so that the border, caption and size follow the new DPI.
    m_dpi = dpi;
    // The suggested rectangle names the monitor whose DPI this is.
    PlaceOnMonitor(suggested ? MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST) : PresentMonitor());
    ApplyPosition();
    InvalidateRect(m_hwnd, nullptr, TRUE);
}

void CDesktopAlertWnd::OnColoursChanged()
{
    if (m_dialog)
    {
        m_dialog->OnColoursChanged();
        // WM_SYSCOLORCHANGE is forwarded so the dialog's controls pick up the new colours too.
        if (HWND dialog = m_dialog->GetHwnd())
            SendMessageW(dialog, WM_SYSCOLORCHANGE, 0, 0);
    }
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void CDesktopAlertWnd::Announce()
{
    NotifyWinEvent(EVENT_SYSTEM_ALERT, m_hwnd, OBJID_CLIENT, CHILDID_SELF);
}

// Sent, not posted: the owner takes it as a report of its own alert (SendOwnReport), and
// what it does then no longer holds up the slide-in. The last frame, dialog included, is
// painted first, since the owner may keep the thread busy for a while.
void CDesktopAlertWnd::ReportArrival()
{
    if (!m_owner)
        return;
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    SendOwnReport(m_hwnd, m_owner, AlertArrivedMessage(), 0, reinterpret_cast<LPARAM>(this));
}

void CDesktopAlertWnd::StartAnimation()
{
    // A slide needs both the Slide type and a nonzero step time; it starts at step 1, which shows
    // a tenth of the height.
    bool slide = m_animationType == AnimationType::Slide && m_animationSpeed > 0;
    m_animationStep = slide ? 1 : kSlideSteps;
    int height = SlideVisibleHeight(Height(m_finalRect), m_animationStep, kSlideSteps);
    SetWindowPos(m_hwnd, HWND_TOPMOST, m_finalRect.left, m_finalRect.bottom - height, Width(m_finalRect),
                 height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (slide)
        SetTimer(m_hwnd, kAnimationTimer, m_animationSpeed, nullptr);
    else
    {
        Announce();
        if (m_autoCloseTime > 0)
            SetTimer(m_hwnd, kAutoCloseTimer, m_autoCloseTime, nullptr);
    }
}

void CDesktopAlertWnd::OnTimer(UINT_PTR id)
{
    if (id == kAnimationTimer)
    {
        // At 30 ms per step, the last of the ten steps comes after about 270 ms, since step 1 is
        // shown at once.
        ++m_animationStep;
        ApplyPosition();
        if (m_animationStep >= kSlideSteps)
        {
            KillTimer(m_hwnd, kAnimationTimer);
            Announce();
            if (m_autoCloseTime > 0)
                SetTimer(m_hwnd, kAutoCloseTimer, m_autoCloseTime, nullptr);
            ReportArrival();
        }
    }
    else if (id == kAutoCloseTimer)
    {
        // Not while the user points at it: they may be about to click.
        POINT cursor{};
        RECT window{};
        GetCursorPos(&cursor);
        GetWindowRect(m_hwnd, &window);
        // While the cursor is over the window the timer keeps running, so the check repeats every
        // period until the cursor leaves.
        if (!PtInRect(&window, cursor))
        {
            KillTimer(m_hwnd, kAutoCloseTimer);
            SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
        }
    }
}

int CDesktopAlertWnd::BorderWidth() const
{
    // At 144 DPI the 1-pixel border becomes 2, because MulDiv rounds 1.5 up.
    return MulDiv(kBorder, static_cast<int>(m_dpi), USER_DEFAULT_SCREEN_DPI);
}

int CDesktopAlertWnd::CaptionHeight() const
{
    int height = !m_smallCaption    ? kLargeCaption
                 : m_hasCloseButton ? kSmallCaptionWithCloseBox
                                    : kSmallCaption;
    return MulDiv(height, static_cast<int>(m_dpi), USER_DEFAULT_SCREEN_DPI);
}

RECT CDesktopAlertWnd::CloseBoxRect() const
{
    // An empty rectangle contains no point, so hit tests and clicks ignore it.
    if (!m_hasCloseButton)
        return RECT{};
    RECT client{};
    GetClientRect(m_hwnd, &client);
    int border = BorderWidth();
    int caption = CaptionHeight();
    return RECT{client.right - border - caption, border, client.right - border, border + caption};
}

void CDesktopAlertWnd::Paint()
{
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hwnd, &paint);
    AlertPalette palette = CurrentPalette();
    RECT client{};
    GetClientRect(m_hwnd, &client);
    int border = BorderWidth();
    RECT caption{border, border, client.right - border, border + CaptionHeight()};
    // Only the caption and the border are painted here; the dialog child covers the rest of the
    // client area, and WS_CLIPCHILDREN keeps it out of this painting.
    FillVerticalGradient(dc, caption, palette.captionTop, palette.captionBottom);
    if (!m_smallCaption)
    {
        int iconSize = ScaleForWindow(m_hwnd, 16);
        int gap = ScaleForWindow(m_hwnd, 4);
        auto icon = reinterpret_cast<HICON>(SendMessageW(m_hwnd, WM_GETICON, ICON_SMALL, 0));
        if (icon)
            DrawIconEx(dc, caption.left + gap, (caption.top + caption.bottom - iconSize) / 2, icon, iconSize,
                       iconSize, 0, nullptr, DI_NORMAL);
        RECT text{caption.left + 2 * gap + iconSize, caption.top, caption.right - gap, caption.bottom};
        // Titles longer than the buffer are cut, and DT_END_ELLIPSIS shortens whatever does not
        // fit the caption.
        wchar_t title[128] = {};
        GetWindowTextW(m_hwnd, title, 128);
        HWND dialog = m_dialog ? m_dialog->GetHwnd() : nullptr;
        // The title uses the dialog's font, so it follows a Rescale; the old font is restored only
        // when one was swapped in.
        HGDIOBJ oldFont =
            dialog ? SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)))
                   : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, palette.captionText);
        DrawTextW(dc, title, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        if (oldFont)
            SelectObject(dc, oldFont);
    }
    if (m_hasCloseButton)
        DrawBoldCross(dc, CloseBoxRect(), palette.captionText);
    const KvBase::CBrushHandle frame(CreateSolidBrush(palette.border));
    // One FrameRect per border pixel, from the outside in, so a 2-pixel border at 144 DPI draws
    // two rings.
    for (int i = 0; i < border; ++i)
    {
        RECT ring{client.left + i, client.top + i, client.right - i, client.bottom - i};
        FrameRect(dc, &ring, frame.Get());
    }
    EndPaint(m_hwnd, &paint);
}

void CDesktopAlertWnd::ShowMenu(POINT screenPoint)
{
    // A menu with a submenu at position 0 shows that submenu; otherwise it shows the menu itself.
    HMENU menu = GetSubMenu(m_menu, 0) ? GetSubMenu(m_menu, 0) : m_menu;
    UINT command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, screenPoint.x, screenPoint.y, 0, m_hwnd, nullptr));
    if (command != 0 && m_dialog && m_dialog->GetHwnd())
        SendMessageW(m_dialog->GetHwnd(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void CDesktopAlertWnd::CloseAlert()
{
    // The handle is copied before the owner's report, so destroying the window afterwards reads
    // nothing from this object; IsWindow covers an owner that has already destroyed it.
    HWND window = m_hwnd;
    if (m_owner)
        SendOwnReport(window, m_owner, AlertClosedMessage(), 0, reinterpret_cast<LPARAM>(this));
    if (window && IsWindow(window))
        DestroyWindow(window);
}

LRESULT CDesktopAlertWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_CLOSE:
        CloseAlert();
        return 0;
    case WM_ACTIVATE:
        if (!m_dialog)
            break;
        // Deactivation records the focused control, and activation gives it back to the dialog.
        if (LOWORD(wParam) == WA_INACTIVE)
            m_dialog->RememberFocus();
        else
            m_dialog->RestoreFocus(); // not the pop-up itself, as the default would
        return 0;
    case WM_SETFOCUS:
        if (!m_dialog)
            break;
        // Focus sent to the pop-up itself is passed on into the dialog.
        m_dialog->RestoreFocus();
        return 0;
    case WM_SYSCOLORCHANGE:
        OnColoursChanged();
        return 0;
    case WM_SETTINGCHANGE:
        // High contrast switched on or off comes as a setting, not always with new colours.
        if (wParam == SPI_SETHIGHCONTRAST)
            OnColoursChanged();
        else if (wParam == SPI_SETWORKAREA)
        {
            // A new work area moves the alert back inside the work area of the monitor it is on.
            PlaceOnMonitor(PresentMonitor());
            ApplyPosition();
        }
        return 0;
    case WM_DISPLAYCHANGE:
        PlaceOnMonitor(PresentMonitor());
        ApplyPosition();
        return 0;
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_EXITSIZEMOVE:
        // A finished drag fixes the new rectangle, which later placements keep within the work
        // area.
        GetWindowRect(m_hwnd, &m_finalRect);
        m_movedByUser = true;
        return 0;
    case WM_NCHITTEST: {
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(m_hwnd, &point);
        RECT closeBox = CloseBoxRect();
        // The close box is left out of the caption so that its clicks arrive as WM_LBUTTONUP in
        // client coordinates.
        if (point.y < BorderWidth() + CaptionHeight() && !PtInRect(&closeBox, point))
            return HTCAPTION; // the caption drags the pop-up
        return HTCLIENT;
    }
    case WM_LBUTTONUP: {
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        RECT closeBox = CloseBoxRect();
        if (PtInRect(&closeBox, point))
            SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
    case WM_CONTEXTMENU:
        if (m_menu)
        {
            ShowMenu(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

void CDesktopAlertWnd::OnWindowGone()
{
    // DeleteWhenIdle deletes at once when no dispatch scope is active on this thread, and
    // otherwise when the outermost one ends. A failed creation has this flag cleared, so the
    // object is not deleted.
    if (m_deleteWithWindow)
        Detail::DeleteWhenIdle([this] { delete this; });
}

} // namespace KvFramework
