// The least a notifier with one alert needs: a hidden window and one dialog
// with a message, until it is told to close.
#include <windows.h>

namespace
{

// A dialog template in memory: one static control with id 3002 (as an alert's message).
struct alignas(4) DialogTemplate
{
    DLGTEMPLATE dialog{
        WS_POPUP | WS_VISIBLE | DS_SETFONT, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 1, 0, 0, 255, 100};
    WORD menu = 0, windowClass = 0, title = 0;
    WORD pointSize = 8;
    wchar_t font[13] = L"MS Shell Dlg";
    alignas(4) DLGITEMTEMPLATE item{WS_CHILD | WS_VISIBLE, 0, 10, 30, 240, 60, 3002};
    WORD itemClass[2] = {0xFFFF, 0x0082};
    wchar_t itemText[8] = L"Message";
    WORD extra = 0;
};

INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
    {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"KvBareWindow";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, L"KvBareWindow", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                  nullptr, instance, nullptr);
    static DialogTemplate dialog;
    CreateDialogIndirectParamW(instance, &dialog.dialog, window, DialogProc, 0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
