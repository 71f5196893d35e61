// The least a hand-over needs: find the running instance, post to it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    HWND running = FindWindowW(L"19DED53B-7B50-43C5-A4FD-3515D66E5F60", nullptr);
    if (running)
        PostMessageW(running, 34789, 1, 10);
    return 0;
}
