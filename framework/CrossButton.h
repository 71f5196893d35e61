// A flat button that shows a bold cross: the alert dialog's close button.
#pragma once
#include "OwnerDrawButton.h"

namespace KvFramework
{

class CCrossButton : public COwnerDrawButton
{
  public:
    CCrossButton() { SetFlat(true); }
    void SetCrossColour(COLORREF colour) { m_colour = colour; }
    COLORREF CrossColour() const { return m_colour; }

  protected:
    void DrawContent(HDC dc, const RECT& content, bool pressed, bool disabled) override;

  private:
    COLORREF m_colour = RGB(0, 0, 0);
};

} // namespace KvFramework
