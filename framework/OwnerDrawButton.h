// Base of the alert's buttons: takes over a push button of a dialog and draws it in the
// alert's visual style. The dialog passes WM_DRAWITEM back to the button object.
#pragma once
#include <windows.h>

namespace KvFramework
{

class COwnerDrawButton
{
  public:
    COwnerDrawButton() = default;
    virtual ~COwnerDrawButton();
    COwnerDrawButton(const COwnerDrawButton&) = delete;
    COwnerDrawButton& operator=(const COwnerDrawButton&) = delete;

    // Attaches to control `id` of `dialog`; false when there is no such control.
    bool SubclassDlgItem(UINT id, HWND dialog);
    HWND GetHwnd() const { return m_hwnd; }

    // The object attached to a button window, or null.
    static COwnerDrawButton* FromHandle(HWND button);
    void Draw(const DRAWITEMSTRUCT& item);

  protected:
    virtual void DrawContent(HDC dc, const RECT& content, bool pressed, bool disabled) = 0;
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Tab and Shift+Tab move the focus, Escape cancels the dialog (IDCANCEL), Enter
    // clicks; true when `key` was one of them.
    bool OnDialogKey(WPARAM key);
    // Keeps the button drawn pressed (for instance while its menu is open).
    void SetDrawnPressed(bool pressed);
    // A flat button shows only its content until the mouse is over it.
    void SetFlat(bool flat) { m_flat = flat; }
    bool IsHot() const { return m_hot; }

  private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self) noexcept;
    void Detach();

    HWND m_hwnd = nullptr;
    bool m_hot = false;
    bool m_drawnPressed = false;
    bool m_flat = false;
};

} // namespace KvFramework
