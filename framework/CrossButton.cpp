#include "CrossButton.h"
#include "VisualStyle.h"

namespace KvFramework
{

void CCrossButton::DrawContent(HDC dc, const RECT& content, bool, bool disabled)
{
    DrawBoldCross(dc, content, disabled ? CurrentPalette().disabledText : m_colour);
}

} // namespace KvFramework
