// Base of the dialogs shown inside a desktop alert: a child dialog created from a
// template, painted in the alert's visual style. Its icon controls are hidden and their
// icons drawn in their place over the background; owner-drawn buttons are drawn by
// their own objects.
#pragma once
#include "KvHandle.h"
#include "WindowBase.h"
#include <windows.h>
#include <vector>

namespace KvFramework
{

class CDesktopAlertDialog : public CWindowBase<CDesktopAlertDialog>
{
  public:
    CDesktopAlertDialog() = default;
    virtual ~CDesktopAlertDialog();
    CDesktopAlertDialog(const CDesktopAlertDialog&) = delete;
    CDesktopAlertDialog& operator=(const CDesktopAlertDialog&) = delete;

    // Creates the dialog from template `templateId` of the resource module as a child of
    // `parent`; false when the template cannot be used.
    bool Create(HWND parent, UINT templateId);

    // Keyboard focus: the control that has it whenever the alert is active. Without one
    // set, the first tab stop; the focus a user moved elsewhere is kept. The alert gives
    // it (RestoreFocus) once it is shown and painted.
    void SetInitialFocus(HWND control);
    void RememberFocus();
    void RestoreFocus();
    // The user's colours or high-contrast setting changed: take the new ones.
    void OnColoursChanged();
    // Scales the controls, their font and the dialog from `oldDpi` to `newDpi`.
    void Rescale(UINT oldDpi, UINT newDpi);

  protected:
    // Styles the dialog and hides its icon controls; return true for the focus to go to
    // the first tab stop, false for the control given to SetInitialFocus.
    virtual bool OnInitDialog();
    // A command from a control; true when handled. IDCANCEL (Escape) closes the alert.
    virtual bool OnCommand(WORD id, WORD code, HWND control);
    // The dialog's message handling; derived dialogs pass what they leave to this one.
    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    friend class CWindowBase<CDesktopAlertDialog>;
    void HideIconControls();
    void PaintIcons(HDC dc) const;
    INT_PTR ColourControl(HDC dc);

    struct IconPlace
    {
        RECT rect;
        HICON icon;
    };

    HWND m_focus = nullptr;
    std::vector<IconPlace> m_icons;
    KvBase::CBrushHandle m_background;
    KvBase::CFontHandle m_scaledFont;
};

} // namespace KvFramework
