// A push button that opens a pop-up menu and remembers the choice.
//
// A click (mouse, Space, Enter or Down) opens the menu with the system's TrackPopupMenu;
// the dialog receives the button's command only when an item was chosen, and reads the
// item's id from MenuResult().
#pragma once
#include "OwnerDrawButton.h"

namespace KvFramework
{

class CMenuButton : public COwnerDrawButton
{
  public:
    // The menu to show (not owned; it must outlive the button's use of it).
    void SetMenu(HMENU menu) { m_menu = menu; }
    HMENU Menu() const { return m_menu; }
    // Right arrow: the menu opens at the button's top-right corner, and an arrow pointing
    // there is drawn; otherwise it opens below the button.
    void SetRightArrow(bool rightArrow) { m_rightArrow = rightArrow; }
    // The button stays drawn pressed while its menu is open.
    void SetStayPressed(bool stayPressed) { m_stayPressed = stayPressed; }
    // Id of the item chosen last time the menu was open, 0 when none was.
    UINT MenuResult() const { return m_menuResult; }

    // Opens the menu as a click does.
    void ShowMenu();

  protected:
    void DrawContent(HDC dc, const RECT& content, bool pressed, bool disabled) override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    HMENU m_menu = nullptr;
    bool m_rightArrow = false;
    bool m_stayPressed = false;
    UINT m_menuResult = 0;
};

} // namespace KvFramework
