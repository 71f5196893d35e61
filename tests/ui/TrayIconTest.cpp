// CTrayIcon and its notify requests, with Shell_NotifyIconW of this executable replaced
// by a recorder that passes every call on to Wine's own tray.
#include "AlertText.h"
#include "IatPatch.h"
#include "TrayIcon.h"
#include "resource.h"
#include <KvError.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Which of the three pictures an icon shows: 0 (both green squares), 1 (top-right
// square grey), 2 (bottom-left square grey), -1 otherwise.
int PictureOf(HICON icon)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return -1;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = 16;
    // A negative height asks for top-down rows, so pixels[y * 16 + x] has y = 0 at the top.
    format.bmiHeader.biHeight = -16;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    DWORD pixels[16 * 16] = {};
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, 16, pixels, &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // GetIconInfo hands back its own bitmaps, which the caller must delete once the pixels are
    // read.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    auto green = [&](int x, int y) {
        DWORD p = pixels[y * 16 + x];
        // In a 32-bit DIB each pixel is 0xAARRGGBB, so red sits in bits 16 to 23 and green in bits
        // 8 to 15.
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF;
        // A pixel counts as green only if green exceeds red by more than 40. A grey pixel of
        // 0x80/0x80 fails the test.
        return g > r + 40;
    };
    bool topRight = green(12, 3), bottomLeft = green(3, 12);
    if (topRight && bottomLeft)
        return 0;
    if (!topRight && bottomLeft)
        return 1;
    if (topRight && !bottomLeft)
        return 2;
    return -1;
}

struct NotifyCall
{
    DWORD message;
    NOTIFYICONDATAW data;
    int picture;
    BOOL result;
};

// Global because the replacement is a plain function pointer with no context to carry the log.
std::vector<NotifyCall> g_calls;
using ShellNotifyFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
ShellNotifyFn g_realShellNotify = nullptr;

BOOL WINAPI RecordShellNotify(DWORD message, PNOTIFYICONDATAW data)
{
    // The request is copied and its picture is sampled before the real call. Calls without
    // NIF_ICON get picture -1.
    NotifyCall call{message, *data, (data->uFlags & NIF_ICON) ? PictureOf(data->hIcon) : -1, FALSE};
    // Every call still reaches the real tray, so results such as a failed second NIM_DELETE come
    // from the shell itself.
    call.result = g_realShellNotify(message, data);
    g_calls.push_back(call);
    return call.result;
}

class TrayIconTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_calls.clear();
        // m_patch is a member, so it is already installed when SetUp runs. If it is not active,
        // the ASSERT ends the test before any window is created.
        g_realShellNotify = reinterpret_cast<ShellNotifyFn>(m_patch.Original());
        ASSERT_TRUE(m_patch.Active());
        m_owner = CreateWindowExW(0, L"STATIC", L"tray owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
        m_otherOwner =
            CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(m_owner);
        DestroyWindow(m_otherOwner);
    }

    // Patches only this executable's import, so calls made by the test code itself are recorded
    // too.
    KvTest::ScopedImportPatch m_patch{GetModuleHandleW(nullptr), "shell32.dll", "Shell_NotifyIconW",
                                      reinterpret_cast<void*>(&RecordShellNotify)};
    HWND m_owner = nullptr;
    HWND m_otherOwner = nullptr;
};

void ExpectRequest(const NotifyCall& call, DWORD message, HWND owner, UINT flags)
{
    EXPECT_EQ(call.message, message);
    EXPECT_EQ(call.data.cbSize, 976u);
    EXPECT_EQ(call.data.hWnd, owner);
    EXPECT_EQ(call.data.uID, 1u);
    EXPECT_EQ(call.data.uFlags, flags);
    EXPECT_EQ(call.data.uCallbackMessage, flags ? WM_TRAY_CALLBACK : WM_TRAY_CALLBACK);
}

TEST_F(TrayIconTest, LifeOfTheIconAsTheMainWindowDrivesIt)
{
    CTrayIcon tray;
    tray.Initialize(m_owner);
    // Adding sends NIM_ADD with the still image 0, then NIM_SETVERSION with version 3.
    tray.AddIcon();
    ASSERT_EQ(g_calls.size(), 2u);
    ExpectRequest(g_calls[0], NIM_ADD, m_owner, NIF_MESSAGE | NIF_ICON);
    EXPECT_EQ(g_calls[0].picture, 0);
    EXPECT_TRUE(g_calls[0].result);
    ExpectRequest(g_calls[1], NIM_SETVERSION, m_owner, 0);
    EXPECT_EQ(g_calls[1].data.uVersion, 3u);
    EXPECT_TRUE(g_calls[1].result);

    g_calls.clear();
    tray.SetTip(install, false);
    tray.SetTip(manage, true); // no tooltip for this operation: nothing is sent
    tray.SetTip(repair, true);
    ASSERT_EQ(g_calls.size(), 2u);
    ExpectRequest(g_calls[0], NIM_MODIFY, m_owner, NIF_MESSAGE | NIF_TIP);
    EXPECT_EQ(std::wstring(g_calls[0].data.szTip), *TooltipText(install, false));
    EXPECT_EQ(std::wstring(g_calls[1].data.szTip), *TooltipText(repair, true));

    g_calls.clear();
    // Four Animate calls must alternate images 1, 2, 1, 2. SetImage(0) then sends image 0.
    for (int i = 0; i < 4; ++i)
        tray.Animate();
    tray.SetImage(0);
    tray.SetImage(3); // no such image: the request carries no icon
    ASSERT_EQ(g_calls.size(), 6u);
    const int expectedPictures[] = {1, 2, 1, 2, 0};
    for (int i = 0; i < 5; ++i)
    {
        ExpectRequest(g_calls[i], NIM_MODIFY, m_owner, NIF_MESSAGE | NIF_ICON);
        EXPECT_EQ(g_calls[i].picture, expectedPictures[i]) << "call " << i;
    }
    ExpectRequest(g_calls[5], NIM_MODIFY, m_owner, NIF_MESSAGE);

    g_calls.clear();
    // A second KillIcon still sends NIM_DELETE, and the shell answers FALSE.
    tray.KillIcon();
    tray.KillIcon();
    ASSERT_EQ(g_calls.size(), 2u);
    ExpectRequest(g_calls[0], NIM_DELETE, m_owner, NIF_MESSAGE);
    EXPECT_TRUE(g_calls[0].result);
    ExpectRequest(g_calls[1], NIM_DELETE, m_owner, NIF_MESSAGE);
    EXPECT_FALSE(g_calls[1].result); // already gone: no effect
}

TEST_F(TrayIconTest, RebuiltNotificationAreaGetsTheIconBackAsItWas)
{
    CTrayIcon tray;
    tray.Initialize(m_owner);
    tray.RestoreIcon(); // never added: nothing to bring back
    EXPECT_TRUE(g_calls.empty());

    tray.AddIcon();
    tray.SetTip(install, false);
    tray.Animate();
    tray.Animate();
    tray.Animate(); // the animation shows image 1 or 2, whichever came last
    int shown = g_calls.back().picture;
    ASSERT_TRUE(shown == 1 || shown == 2);
    EXPECT_EQ(tray.ShownImage(), shown);

    // The shell restarts: its notification area is rebuilt without our icon.
    NotifyIconRequest gone(m_owner, nullptr, nullptr);
    // This direct call also passes through the recorder, hence the clear that follows.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone.Data()));
    g_calls.clear();
    tray.RestoreIcon();
    ASSERT_EQ(g_calls.size(), 2u);
    // After a rebuild, the icon comes back in one NIM_ADD carrying both the last shown image and
    // the tooltip, plus NIF_TIP.
    ExpectRequest(g_calls[0], NIM_ADD, m_owner, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    EXPECT_TRUE(g_calls[0].result); // really back in Wine's tray
    EXPECT_EQ(g_calls[0].picture, shown);
    EXPECT_EQ(std::wstring(g_calls[0].data.szTip), *TooltipText(install, false));
    ExpectRequest(g_calls[1], NIM_SETVERSION, m_owner, 0);
    EXPECT_EQ(g_calls[1].data.uVersion, 3u);

    // The animation goes on from there, and the still image is what comes back later.
    g_calls.clear();
    tray.Animate();
    // Animation continues from the restored image, alternating between 1 and 2.
    EXPECT_EQ(g_calls.back().picture, shown == 1 ? 2 : 1);
    tray.SetImage(0);
    tray.SetTip(repair, true);
    // A second simulated restart shows that the still image 0 and the newer tooltip are what get
    // restored.
    Shell_NotifyIconW(NIM_DELETE, &gone.Data());
    g_calls.clear();
    tray.RestoreIcon();
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls[0].picture, 0);
    EXPECT_EQ(std::wstring(g_calls[0].data.szTip), *TooltipText(repair, true));
    EXPECT_TRUE(g_calls[0].result);

    // Removed on purpose, it stays removed.
    tray.KillIcon();
    g_calls.clear();
    tray.RestoreIcon();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(TrayIconTest, SecondInitializeKeepsTheFirstOwner)
{
    CTrayIcon tray;
    tray.Initialize(m_owner);
    tray.Initialize(m_otherOwner);
    tray.AddIcon();
    tray.KillIcon();
    // The calls are NIM_ADD, NIM_SETVERSION and NIM_DELETE, and all of them must name the first
    // owner.
    ASSERT_EQ(g_calls.size(), 3u);
    for (const NotifyCall& call : g_calls)
        EXPECT_EQ(call.data.hWnd, m_owner);
    EXPECT_EQ(g_calls[0].picture, 0);
}

TEST_F(TrayIconTest, TooltipIsCutTo127Characters)
{
    std::wstring tip;
    // Builds a tooltip of at least 200 characters from numbered words.
    for (int i = 0; tip.size() < 200; ++i)
        tip += L"Korvessa " + std::to_wstring(i) + L" ";
    for (size_t length : {size_t(126), size_t(127), size_t(128), tip.size()})
    {
        std::wstring text = tip.substr(0, length);
        NotifyIconRequest request(m_owner, nullptr, text.c_str());
        request.Send(NIM_MODIFY);
        ASSERT_FALSE(g_calls.empty());
        // szTip holds 128 wide characters, so 127 plus the terminator is the most that fits.
        // Lengths 126 and 127 pass unchanged, while 128 and longer are cut.
        EXPECT_EQ(std::wstring(g_calls.back().data.szTip), text.substr(0, 127)) << "length " << length;
        EXPECT_EQ(g_calls.back().data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_TIP));
    }
}

TEST(NotifyIconRequest, OwnsItsIconUntilItIsDiscarded)
{
    HICON icon = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
    ICONINFO info{};
    {
        NotifyIconRequest request(nullptr, icon, nullptr);
        EXPECT_EQ(request.Data().hIcon, icon);
        EXPECT_EQ(request.Data().uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON));
        // The icon is still valid while the request lives. The bitmaps that GetIconInfo copies out
        // are freed right away.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    // Once the request goes out of scope the icon handle is destroyed, so GetIconInfo fails on it.
    EXPECT_FALSE(GetIconInfo(icon, &info));
}

TEST(TrayIconColours, ImageListDepthFollowsTheDisplay)
{
    struct Case
    {
        DWORD bits;
        int flag;
    } cases[] = {{1, ILC_COLOR},    {4, ILC_COLOR4},   {8, ILC_COLOR8},   {15, ILC_COLOR},
                 {16, ILC_COLOR16}, {24, ILC_COLOR24}, {32, ILC_COLOR32}, {0, ILC_COLOR}};
    for (const Case& c : cases)
        EXPECT_EQ(ImageListColourFlag(c.bits), c.flag) << c.bits << " bits";
}

// ---- an icon resource that cannot be loaded ----

using LoadImageFn = HANDLE(WINAPI*)(HINSTANCE, LPCWSTR, UINT, int, int, UINT);
LoadImageFn g_realLoadImage = nullptr;
std::vector<UINT> g_loadFlags;

HANDLE WINAPI LoadImageWithoutFrame2(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags)
{
    g_loadFlags.push_back(flags);
    // Only the integer resource IDI_TRAY_FRAME2 is refused. Named resources and all other IDs go
    // to the real loader.
    if (IS_INTRESOURCE(name) && LOWORD(reinterpret_cast<ULONG_PTR>(name)) == IDI_TRAY_FRAME2)
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return g_realLoadImage(module, name, type, cx, cy, flags);
}

TEST(TrayIconFailure, MissingIconThrowsTheLoaderError)
{
    KvTest::ScopedImportPatch patch(GetModuleHandleW(nullptr), "user32.dll", "LoadImageW",
                                    reinterpret_cast<void*>(&LoadImageWithoutFrame2));
    ASSERT_TRUE(patch.Active());
    // The real LoadImageW is taken from the patch after installing it, and before Initialize makes
    // any load.
    g_realLoadImage = reinterpret_cast<LoadImageFn>(patch.Original());
    CTrayIcon tray;
    try
    {
        tray.Initialize(GetDesktopWindow());
        FAIL() << "no error thrown";
    }
    catch (KvBase::CKvError& error)
    {
        // The thrown error must carry the loader's last error, not a generic code.
        EXPECT_EQ(error.GetCode(), static_cast<uint32_t>(ERROR_RESOURCE_NAME_NOT_FOUND));
        std::wstring dump = error.GetDump();
        EXPECT_NE(dump.find(L"Function: CTrayIcon::Initialize"), std::wstring::npos) << dump;
        EXPECT_NE(dump.find(L"File: TrayIcon.cpp"), std::wstring::npos) << dump;
    }
    // Initialize makes exactly three LoadImageW calls before throwing, each with LR_VGACOLOR.
    EXPECT_EQ(g_loadFlags, (std::vector<UINT>{LR_VGACOLOR, LR_VGACOLOR, LR_VGACOLOR}));
}

} // namespace
