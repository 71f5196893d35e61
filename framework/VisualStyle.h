// The look of every alert: colours of the pop-up's caption, border and background and
// of its buttons. The program picks one style at start-up.
#pragma once
#include <windows.h>

namespace KvFramework
{

enum class VisualStyle
{
    Windows7,   // neutral greys and the system's blue highlight
    Office2007, // pale blue body, blue caption, warm orange highlight
};

struct ButtonColours
{
    COLORREF top;
    COLORREF bottom;
    COLORREF border;
};

struct AlertPalette
{
    COLORREF border;
    COLORREF captionTop;
    COLORREF captionBottom;
    COLORREF captionText;
    COLORREF background;
    COLORREF text;
    ButtonColours button;
    ButtonColours buttonHot;
    ButtonColours buttonPressed;
    COLORREF buttonText;
    COLORREF disabledText;
    int cornerRadius; // of buttons, in pixels at 96 DPI
};

void SetVisualStyle(VisualStyle style);
VisualStyle CurrentVisualStyle();
AlertPalette PaletteFor(VisualStyle style);
AlertPalette CurrentPalette();

// `value` pixels at 96 DPI in the pixels of the window's monitor.
int ScaleForWindow(HWND window, int value);

// Drawing shared by the pop-up and its buttons.
void FillVerticalGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom);
void DrawButtonFace(HDC dc, const RECT& rect, const ButtonColours& colours, int cornerRadius);
void DrawBoldCross(HDC dc, const RECT& rect, COLORREF colour);
void DrawRightArrow(HDC dc, const RECT& rect, COLORREF colour);

} // namespace KvFramework
