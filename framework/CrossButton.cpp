#include "CrossButton.h"
#include "VisualStyle.h"

namespace KvFramework
{

void CCrossButton::DrawContent(HDC dc, const RECT& content, bool, bool disabled)
{
    AlertPalette palette = CurrentPalette();
    // Our own cross colour could vanish against a high-contrast background.
    COLORREF colour =
        palette.systemColours ? (IsHot() ? palette.buttonHotText : palette.buttonText) : m_colour;
    DrawBoldCross(dc, content, disabled ? palette.disabledText : colour);
}

} // namespace KvFramework
