/*
 * Keeps the process-wide visual style and builds a palette from it, or from system colours while
 * high contrast is on, afresh on each CurrentPalette call. The drawing helpers create their pens,
 * brushes and regions through owning handles that delete them on return, select them into the
 * caller's DC and put back the previous pen and brush before returning; DrawButtonFace leaves the
 * DC with no clip region.
 */
#include "VisualStyle.h"
#include "KvHandle.h"
#include <algorithm>

namespace KvFramework
{
namespace
{
// Windows7 until the program calls SetVisualStyle.
VisualStyle g_style = VisualStyle::Windows7;
}

void SetVisualStyle(VisualStyle style)
{
    g_style = style;
}

VisualStyle CurrentVisualStyle()
{
    return g_style;
}

AlertPalette PaletteFor(VisualStyle style)
{
    // Values follow AlertPalette's field order; the three braced groups are the plain, hot and
    // pressed faces as top, bottom, border.
    if (style == VisualStyle::Office2007)
        return AlertPalette{RGB(101, 147, 207),
                            RGB(227, 239, 255),
                            RGB(175, 210, 255),
                            RGB(21, 66, 139),
                            RGB(233, 241, 252),
                            RGB(21, 37, 66),
                            {RGB(255, 255, 255), RGB(205, 224, 247), RGB(141, 178, 227)},
                            {RGB(255, 247, 214), RGB(255, 214, 154), RGB(219, 179, 110)},
                            {RGB(254, 204, 140), RGB(251, 160, 84), RGB(194, 118, 43)},
                            RGB(21, 66, 139),
                            RGB(141, 141, 141),
                            3,
                            RGB(21, 66, 139),
                            false};
    // Any other style, Windows7 included, gets this palette.
    return AlertPalette{RGB(130, 135, 144),
                        RGB(243, 245, 248),
                        RGB(214, 219, 229),
                        RGB(30, 57, 91),
                        RGB(250, 251, 252),
                        RGB(0, 0, 0),
                        {RGB(242, 242, 242), RGB(221, 221, 221), RGB(112, 112, 112)},
                        {RGB(234, 246, 253), RGB(190, 230, 253), RGB(60, 127, 177)},
                        {RGB(196, 229, 246), RGB(152, 209, 239), RGB(44, 98, 139)},
                        RGB(0, 0, 0),
                        RGB(131, 131, 131),
                        2,
                        RGB(0, 0, 0),
                        false};
}

AlertPalette SystemColourPalette(COLORREF (*sysColour)(int index))
{
    // Flat faces and square corners: high-contrast themes draw with plain colours only.
    COLORREF caption = sysColour(COLOR_ACTIVECAPTION);
    COLORREF face = sysColour(COLOR_BTNFACE);
    COLORREF highlight = sysColour(COLOR_HIGHLIGHT);
    // Equal caption colours make the caption gradient a flat fill; hot and pressed faces both use
    // the highlight, and a zero radius gives square corners.
    return AlertPalette{sysColour(COLOR_WINDOWTEXT),
                        caption,
                        caption,
                        sysColour(COLOR_CAPTIONTEXT),
                        sysColour(COLOR_WINDOW),
                        sysColour(COLOR_WINDOWTEXT),
                        {face, face, sysColour(COLOR_BTNTEXT)},
                        {highlight, highlight, sysColour(COLOR_HIGHLIGHTTEXT)},
                        {highlight, highlight, sysColour(COLOR_HIGHLIGHTTEXT)},
                        sysColour(COLOR_BTNTEXT),
                        sysColour(COLOR_GRAYTEXT),
                        0,
                        sysColour(COLOR_HIGHLIGHTTEXT),
                        true};
}

bool HighContrastOn()
{
    HIGHCONTRASTW highContrast{};
    highContrast.cbSize = sizeof(highContrast);
    // False when the call fails as well as when the flag is clear.
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(highContrast), &highContrast, 0) &&
           (highContrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

namespace
{
COLORREF SystemColour(int index)
{
    return GetSysColor(index);
}
} // namespace

AlertPalette CurrentPalette()
{
    return HighContrastOn() ? SystemColourPalette(SystemColour) : PaletteFor(g_style);
}

int ScaleForWindow(HWND window, int value)
{
    // A null window or a zero DPI counts as 96. Example: 14 at 144 DPI is MulDiv(14, 144, 96) =
    // 21.
    UINT dpi = window ? GetDpiForWindow(window) : 0;
    if (dpi == 0)
        dpi = USER_DEFAULT_SCREEN_DPI;
    return MulDiv(value, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

void FillVerticalGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom)
{
    // TRIVERTEX channels are 16-bit, so each byte moves to the high byte: 255 becomes 0xFF00.
    TRIVERTEX vertices[2] = {
        {rect.left, rect.top, static_cast<COLOR16>(GetRValue(top) << 8),
         static_cast<COLOR16>(GetGValue(top) << 8), static_cast<COLOR16>(GetBValue(top) << 8), 0},
        {rect.right, rect.bottom, static_cast<COLOR16>(GetRValue(bottom) << 8),
         static_cast<COLOR16>(GetGValue(bottom) << 8), static_cast<COLOR16>(GetBValue(bottom) << 8), 0}};
    // One rectangle between vertex 0 at the top-left and vertex 1 at the bottom-right; vertical
    // mode blends top down to bottom.
    GRADIENT_RECT span{0, 1};
    GradientFill(dc, vertices, 2, &span, 1, GRADIENT_FILL_RECT_V);
}

void DrawButtonFace(HDC dc, const RECT& rect, const ButtonColours& colours, int cornerRadius)
{
    // Fill inside a rounded clip so the corners keep the dialog's background.
    const KvBase::CRegionHandle clip(CreateRoundRectRgn(rect.left, rect.top, rect.right + 1, rect.bottom + 1,
                                                        cornerRadius * 2, cornerRadius * 2));
    // The region is one pixel larger on the right and bottom because a round-rect region leaves
    // out those edges; its corner ellipse is twice the radius across.
    SelectClipRgn(dc, clip.Get());
    FillVerticalGradient(dc, rect, colours.top, colours.bottom);
    SelectClipRgn(dc, nullptr);

    KvBase::CPenHandle pen(CreatePen(PS_SOLID, 1, colours.border));
    HGDIOBJ oldPen = SelectObject(dc, pen.Get());
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, cornerRadius * 2, cornerRadius * 2);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

void DrawBoldCross(HDC dc, const RECT& rect, COLORREF colour)
{
    // Example: a 16 by 20 rect gives size 8, thickness max(2, 2) = 2 and half 4, so each stroke
    // spans 8 pixels across the centre.
    int size = std::min(rect.right - rect.left, rect.bottom - rect.top) / 2;
    int thickness = std::max(2, size / 4);
    int cx = (rect.left + rect.right) / 2;
    int cy = (rect.top + rect.bottom) / 2;
    int half = size / 2;
    LOGBRUSH stroke{BS_SOLID, colour, 0};
    // A geometric pen with square caps extends each stroke's ends by half its thickness, squaring
    // off the arms.
    KvBase::CPenHandle pen(
        ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE, thickness, &stroke, 0, nullptr));
    HGDIOBJ old = SelectObject(dc, pen.Get());
    MoveToEx(dc, cx - half, cy - half, nullptr);
    LineTo(dc, cx + half, cy + half);
    MoveToEx(dc, cx + half, cy - half, nullptr);
    LineTo(dc, cx - half, cy + half);
    SelectObject(dc, old);
}

void DrawRightArrow(HDC dc, const RECT& rect, COLORREF colour)
{
    // Example: a 10 by 20 rect gives min(20, 20) / 2 = 10, made 11, so the tip is at cx+3, cy and
    // the back edge at cx-2 from cy-5 to cy+5.
    int height = std::min<int>(rect.bottom - rect.top, (rect.right - rect.left) * 2) / 2;
    height = std::max(height, 4) | 1; // odd, so the tip sits on a pixel row
    int cx = (rect.left + rect.right) / 2;
    int cy = (rect.top + rect.bottom) / 2;
    POINT points[3] = {
        {cx - height / 4, cy - height / 2}, {cx + height / 4 + 1, cy}, {cx - height / 4, cy + height / 2}};
    KvBase::CBrushHandle brush(CreateSolidBrush(colour));
    KvBase::CPenHandle pen(CreatePen(PS_SOLID, 1, colour));
    HGDIOBJ oldBrush = SelectObject(dc, brush.Get());
    HGDIOBJ oldPen = SelectObject(dc, pen.Get());
    Polygon(dc, points, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

} // namespace KvFramework
