// Shows one alert as the program would and saves a picture of it (BMP) for the
// screenshots in docs/: alert_gallery <language id> <operation> <completed 0/1>
// <deadline minutes, 0 for none> <Office2007|Windows7|HighContrastBlack|HighContrastWhite>
// <output.bmp>
//
// Wine cannot switch high contrast on: for the high-contrast pictures this program tells
// its own alert code that it is on and gives it the colours of the Windows scheme.
#include "AlertDlg.h"
#include "IatPatch.h"
#include "MessagePump.h"
#include <Application.h>
#include <VisualStyle.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace
{
// Builds one alert as the program does, waits until it has slid in and repainted, and copies its
// screen rectangle into a 24-bit BMP file. For the high-contrast styles, SystemParametersInfoW and
// GetSysColor as imported by this executable are patched. HighContrastOn reports high contrast on
// and forwards every other action, and SchemeColour answers from g_scheme and forwards every other
// index. Both forward through saved originals, which must be set before anything calls the patched
// functions, and the patches must stay alive until the picture is saved.
std::map<int, COLORREF> g_scheme;
using SystemParametersInfoFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);
SystemParametersInfoFn g_realSystemParametersInfo = nullptr;

BOOL WINAPI HighContrastOn(UINT action, UINT parameter, PVOID data, UINT flags)
{
    // Only the high-contrast query is answered, and only dwFlags is written; every other action
    // goes to the real function.
    if (action != SPI_GETHIGHCONTRAST)
        return g_realSystemParametersInfo(action, parameter, data, flags);
    static_cast<HIGHCONTRASTW*>(data)->dwFlags = HCF_AVAILABLE | HCF_HIGHCONTRASTON;
    return TRUE;
}

using GetSysColorFn = DWORD(WINAPI*)(int);
GetSysColorFn g_realGetSysColor = nullptr;

DWORD WINAPI SchemeColour(int index)
{
    auto found = g_scheme.find(index);
    // Indexes the scheme does not list keep the real system colour.
    return found != g_scheme.end() ? found->second : g_realGetSysColor(index);
}

std::map<int, COLORREF> HighContrastScheme(bool black)
{
    // The caller passes true only for exactly "HighContrastBlack", so any other style starting
    // with "HighContrast" gets the white scheme.
    if (black)
        return {{COLOR_WINDOW, RGB(0, 0, 0)},           {COLOR_WINDOWTEXT, RGB(255, 255, 255)},
                {COLOR_BTNFACE, RGB(0, 0, 0)},          {COLOR_BTNTEXT, RGB(255, 255, 255)},
                {COLOR_HIGHLIGHT, RGB(26, 235, 255)},   {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},
                {COLOR_GRAYTEXT, RGB(63, 242, 63)},     {COLOR_ACTIVECAPTION, RGB(0, 0, 0)},
                {COLOR_CAPTIONTEXT, RGB(255, 255, 255)}};
    return {{COLOR_WINDOW, RGB(255, 255, 255)},  {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
            {COLOR_BTNFACE, RGB(255, 255, 255)}, {COLOR_BTNTEXT, RGB(0, 0, 0)},
            {COLOR_HIGHLIGHT, RGB(55, 0, 110)},  {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
            {COLOR_GRAYTEXT, RGB(96, 0, 0)},     {COLOR_ACTIVECAPTION, RGB(255, 255, 255)},
            {COLOR_CAPTIONTEXT, RGB(0, 0, 0)}};
}

bool SaveBitmap(const RECT& rect, const char* path)
{
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A positive height makes the DIB bottom-up, which is the row order a BMP file stores.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // The blit may still be queued; flushing makes `bits` hold the copied pixels before they are
    // written.
    GdiFlush();
    // Each row is padded to a multiple of 4 bytes: a width of 101 gives 303 bytes, rounded up to
    // 304.
    DWORD stride = ((width * 3 + 3) / 4) * 4;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // No colour table follows the header at 24 bits per pixel, so the pixels start right after the
    // two headers.
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + stride * height;
    FILE* out = fopen(path, "wb");
    if (out)
    {
        fwrite(&file, sizeof(file), 1, out);
        fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out);
        // The DIB section's rows already have this padded stride, so one write stores the whole
        // image.
        fwrite(bits, stride * height, 1, out);
        fclose(out);
    }
    // The bitmap is deselected before it is deleted, since a bitmap still selected into a DC
    // cannot be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // Reports only whether the file could be opened; GDI results are not checked.
    return out != nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    // Six arguments follow the program name; with fewer, the exit code is 2.
    if (argc < 7)
        return 2;
    auto language = static_cast<LANGID>(atoi(argv[1]));
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
    SetThreadUILanguage(language);
    KvFramework::CApplication application;
    application.InitInstance();
    // Any style other than exactly "Windows7", the high-contrast ones included, uses the
    // Office2007 look.
    KvFramework::SetVisualStyle(strcmp(argv[5], "Windows7") == 0 ? KvFramework::VisualStyle::Windows7
                                                                 : KvFramework::VisualStyle::Office2007);
    // Held until main returns so the patches last through showing and capturing; they stay empty
    // for the other styles.
    std::unique_ptr<KvTest::ScopedImportPatch> setting, colours;
    if (strncmp(argv[5], "HighContrast", 12) == 0)
    {
        g_scheme = HighContrastScheme(strcmp(argv[5], "HighContrastBlack") == 0);
        HMODULE self = GetModuleHandleW(nullptr);
        setting = std::make_unique<KvTest::ScopedImportPatch>(self, "user32.dll", "SystemParametersInfoW",
                                                              reinterpret_cast<void*>(&HighContrastOn));
        colours = std::make_unique<KvTest::ScopedImportPatch>(self, "user32.dll", "GetSysColor",
                                                              reinterpret_cast<void*>(&SchemeColour));
        // Read after patching, before anything has called the patched functions.
        g_realSystemParametersInfo = reinterpret_cast<SystemParametersInfoFn>(setting->Original());
        g_realGetSysColor = reinterpret_cast<GetSysColorFn>(colours->Original());
    }
    int minutes = atoi(argv[4]);
    // A minute count of 0 gives an invalid date, meaning no deadline.
    CDateTime deadline = minutes ? CDateTime::Now().PlusMinutes(minutes) : CDateTime::Invalid();
    // A 1x1 pop-up without WS_VISIBLE, never shown, so it never appears in the picture.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    auto* alert = new CKvsDesktopAlertWnd(static_cast<OperationCode>(atoi(argv[2])), atoi(argv[3]) != 0,
                                          deadline, false);
    alert->Show(owner);
    // The picture is taken once the alert has slid in and painted everything; then a short
    // while for Wine to put the last frame on the display, which nothing here can observe.
    const HWND popup = alert->GetHwnd();
    const HWND dialog = alert->GetDialog() ? alert->GetDialog()->GetHwnd() : nullptr;
    // The result is not checked: after kSettleMs the picture is taken anyway.
    UiTest::PumpUntil(
        [&] {
            return UiTest::AlertSlidIn(popup, dialog) && !GetUpdateRect(popup, nullptr, FALSE) &&
                   !GetUpdateRect(dialog, nullptr, FALSE);
        },
        UiTest::kSettleMs);
    UiTest::Pump(200);
    RECT rect{};
    GetWindowRect(alert->GetHwnd(), &rect);
    // GetWindowRect gives screen coordinates, which SaveBitmap copies straight from the screen DC,
    // so whatever lies over the alert is captured too.
    bool saved = SaveBitmap(rect, argv[6]);
    // The alert is closed before its owner window is destroyed.
    SendMessageW(alert->GetHwnd(), WM_CLOSE, 0, 0);
    DestroyWindow(owner);
    return saved ? 0 : 1;
}
