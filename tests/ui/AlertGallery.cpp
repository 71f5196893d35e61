// Shows one alert as the program would and saves a picture of it (BMP) for the
// screenshots in docs/: alert_gallery <language id> <operation> <completed 0/1>
// <deadline minutes, 0 for none> <Office2007|Windows7> <output.bmp>
#include "AlertDlg.h"
#include <Application.h>
#include <VisualStyle.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void Pump(DWORD milliseconds)
{
    DWORD end = GetTickCount() + milliseconds;
    MSG message;
    while (GetTickCount() < end)
    {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

bool SaveBitmap(const RECT& rect, const char* path)
{
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    DWORD stride = ((width * 3 + 3) / 4) * 4;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + stride * height;
    FILE* out = fopen(path, "wb");
    if (out)
    {
        fwrite(&file, sizeof(file), 1, out);
        fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out);
        fwrite(bits, stride * height, 1, out);
        fclose(out);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out != nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 7)
        return 2;
    auto language = static_cast<LANGID>(atoi(argv[1]));
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
    SetThreadUILanguage(language);
    KvFramework::CApplication application;
    application.InitInstance();
    KvFramework::SetVisualStyle(strcmp(argv[5], "Windows7") == 0 ? KvFramework::VisualStyle::Windows7
                                                                 : KvFramework::VisualStyle::Office2007);
    int minutes = atoi(argv[4]);
    CDateTime deadline = minutes ? CDateTime::Now().PlusMinutes(minutes) : CDateTime::Invalid();
    HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    auto* alert = new CKvsDesktopAlertWnd(static_cast<OperationCode>(atoi(argv[2])), atoi(argv[3]) != 0,
                                          deadline, false);
    alert->Show(owner);
    Pump(1500);
    RECT rect{};
    GetWindowRect(alert->GetHwnd(), &rect);
    bool saved = SaveBitmap(rect, argv[6]);
    SendMessageW(alert->GetHwnd(), WM_CLOSE, 0, 0);
    DestroyWindow(owner);
    return saved ? 0 : 1;
}
