// The look of every alert: colours of the pop-up's caption, border and background and
// of its buttons. The program picks one style at start-up; while the user has high
// contrast on, the system's colours replace the style's.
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
    int cornerRadius;       // of buttons, in pixels at 96 DPI
    COLORREF buttonHotText; // text on a hot or pressed button
    bool systemColours;     // every colour is the user's: draw nothing in colours of our own
};

void SetVisualStyle(VisualStyle style);
VisualStyle CurrentVisualStyle();
AlertPalette PaletteFor(VisualStyle style);
// The palette made of the user's system colours, read through `sysColour` (GetSysColor).
AlertPalette SystemColourPalette(COLORREF (*sysColour)(int index));
// True while the user has high contrast on (SPI_GETHIGHCONTRAST).
bool HighContrastOn();
// The style's palette, or the system colours while high contrast is on. Read afresh each
// time, so a window that repaints after WM_SYSCOLORCHANGE or WM_SETTINGCHANGE follows.
AlertPalette CurrentPalette();

// `value` pixels at 96 DPI in the pixels of the window's monitor.
int ScaleForWindow(HWND window, int value);

// Drawing shared by the pop-up and its buttons.
void FillVerticalGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom);
void DrawButtonFace(HDC dc, const RECT& rect, const ButtonColours& colours, int cornerRadius);
void DrawBoldCross(HDC dc, const RECT& rect, COLORREF colour);
void DrawRightArrow(HDC dc, const RECT& rect, COLORREF colour);

} // namespace KvFramework
