// The desktop alert: a small topmost tool window that slides in at the bottom-right
// corner of the screen and shows a dialog as its content.
//
// An alert is created with new and deletes itself (and its dialog) once its window is
// gone. Closing it tells the owner first: SendMessage(owner, AlertClosedMessage(), 0,
// alert object), then the window is destroyed. Once it has arrived (slid in whole, or
// shown when it does not slide) it tells the owner too: SendMessage(owner,
// AlertArrivedMessage(), 0, alert object), so that the owner can leave slow work until
// the alert no longer needs its thread to move.
//
// The alert follows the desktop while it is up: a changed work area, display layout or
// DPI moves it back whole into the work area of a monitor that is present, sized for
// that monitor; changed colours or high contrast repaint it. Once it has appeared it
// raises EVENT_SYSTEM_ALERT, so screen readers read it without it taking the focus.
#pragma once
#include "DesktopAlertDialog.h"
#include <windows.h>
#include <functional>
#include <memory>

namespace KvFramework
{

// Registered message the owner receives when an alert closes.
UINT AlertClosedMessage();
// Registered message the owner receives when an alert has arrived.
UINT AlertArrivedMessage();

enum class AnimationType : int
{
    None = 0,
    Slide = 2, // rises out of the bottom edge of the work area
};

using DialogFactory = std::function<std::unique_ptr<CDesktopAlertDialog>()>;

// Where an alert of `size` goes: for (-1, -1) the bottom-right corner of `workArea`;
// otherwise `requested` as its top-left corner, moved as little as needed to stay
// inside `workArea`.
RECT AlertPlacement(const RECT& workArea, SIZE size, POINT requested);
// Height shown after `step` of `steps` slide steps (all of it from the last step on).
int SlideVisibleHeight(int fullHeight, int step, int steps);
constexpr int kSlideSteps = 10;

class CDesktopAlertWnd : public CWindowBase<CDesktopAlertWnd>
{
  public:
    CDesktopAlertWnd() = default;
    virtual ~CDesktopAlertWnd();
    CDesktopAlertWnd(const CDesktopAlertWnd&) = delete;
    CDesktopAlertWnd& operator=(const CDesktopAlertWnd&) = delete;

    // Settings; they take effect at Create.
    void SetAnimationType(AnimationType type) { m_animationType = type; }
    void SetAnimationSpeed(UINT millisecondsPerStep) { m_animationSpeed = millisecondsPerStep; }
    void SetTransparency(BYTE alpha) { m_transparency = alpha; } // 255: opaque, no layered window
    void SetSmallCaption(bool small) { m_smallCaption = small; } // thin strip instead of icon and title
    void SetAutoCloseTime(UINT milliseconds) { m_autoCloseTime = milliseconds; } // 0: never
    AnimationType GetAnimationType() const { return m_animationType; }
    UINT GetAnimationSpeed() const { return m_animationSpeed; }
    BYTE GetTransparency() const { return m_transparency; }
    bool HasSmallCaption() const { return m_smallCaption; }
    UINT GetAutoCloseTime() const { return m_autoCloseTime; }
    bool HasCloseButton() const { return m_hasCloseButton; }

    // Creates the pop-up for `owner` with a dialog made by `dialogFactory` from
    // `templateId`; `menu` (optional, not owned) opens on a right click in the caption
    // and sends its commands to the dialog. False when the pop-up could not be made;
    // the object then stays without a window and is not deleted by itself.
    virtual bool Create(HWND owner, UINT templateId, HMENU menu, POINT position,
                        const DialogFactory& dialogFactory);

    HWND GetOwner() const { return m_owner; }
    CDesktopAlertDialog* GetDialog() const { return m_dialog.get(); }

  protected:
    // The steps of Create, for derived classes that create differently.
    void SetCreationParams(HWND owner, UINT templateId, HMENU menu);
    void SetHasCloseButton(bool hasCloseButton) { m_hasCloseButton = hasCloseButton; }
    void AttachDialog(std::unique_ptr<CDesktopAlertDialog> dialog) { m_dialog = std::move(dialog); }
    bool CreateCommon(POINT position);

    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Tells the owner and destroys the window.
    void CloseAlert();

  private:
    friend class CWindowBase<CDesktopAlertWnd>;
    static void RegisterWindowClass();
    void OnWindowGone();
    int CaptionHeight() const;
    int BorderWidth() const;
    RECT CloseBoxRect() const;
    void Paint();
    void StartAnimation();
    void OnTimer(UINT_PTR id);
    SIZE PopupSize() const;
    void ApplyPosition();
    void PlaceOnMonitor(HMONITOR monitor);
    HMONITOR PresentMonitor() const;
    void OnDpiChanged(UINT dpi, const RECT* suggested);
    void OnColoursChanged();
    void Announce();
    void ReportArrival();
    void ShowMenu(POINT screenPoint);

    HWND m_owner = nullptr;
    UINT m_templateId = 0;
    HMENU m_menu = nullptr;
    std::unique_ptr<CDesktopAlertDialog> m_dialog;
    AnimationType m_animationType = AnimationType::None;
    UINT m_animationSpeed = 30;
    BYTE m_transparency = 255;
    bool m_smallCaption = true;
    UINT m_autoCloseTime = 3000;
    bool m_hasCloseButton = true;
    bool m_deleteWithWindow = true;
    RECT m_finalRect{};
    int m_animationStep = 0;
    POINT m_position{-1, -1};
    bool m_movedByUser = false;
    UINT m_dpi = USER_DEFAULT_SCREEN_DPI; // the DPI the pop-up and its dialog are laid out for
};

} // namespace KvFramework
