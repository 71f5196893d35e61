#include "TrayIcon.h"
#include "AlertText.h"
#include "resource.h"
#include <KvError.h>
#include <KvTrace.h>
#include <commctrl.h>
#include <cstdlib>
#include <cwchar>

namespace
{
constexpr UINT kTrayItemId = 1;
constexpr int kImageSize = 16;
constexpr int kImageCount = 3;
constexpr int kFirstAnimationImage = 1;
constexpr int kLastAnimationImage = 2;

// Index of the next animation image, for the whole process.
int32_t g_animationImage = kFirstAnimationImage;

} // namespace

int ImageListColourFlag(DWORD bitsPerPixel)
{
    switch (bitsPerPixel)
    {
    case 4:
        return ILC_COLOR4;
    case 8:
        return ILC_COLOR8;
    case 16:
        return ILC_COLOR16;
    case 24:
        return ILC_COLOR24;
    case 32:
        return ILC_COLOR32;
    default:
        return ILC_COLOR;
    }
}

namespace
{
DWORD DisplayBitsPerPixel()
{
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return mode.dmBitsPerPel;
}

} // namespace

NotifyIconRequest::NotifyIconRequest(HWND owner, HICON icon, const wchar_t* tip) : m_icon(icon)
{
    m_data.cbSize = sizeof(m_data);
    m_data.hWnd = owner;
    m_data.uID = kTrayItemId;
    m_data.uFlags = NIF_MESSAGE;
    m_data.uCallbackMessage = WM_TRAY_CALLBACK;
    if (icon)
    {
        m_data.uFlags |= NIF_ICON;
        m_data.hIcon = icon;
    }
    if (tip)
    {
        m_data.uFlags |= NIF_TIP;
        lstrcpynW(m_data.szTip, tip, ARRAYSIZE(m_data.szTip));
    }
}

void CTrayIcon::Initialize(HWND owner)
{
    if (m_owner)
        return;
    m_owner = owner;
    const UINT ids[kImageCount] = {IDI_KVTRAYNOTIFY, IDI_TRAY_FRAME1, IDI_TRAY_FRAME2};
    for (int image = 0; image < kImageCount; ++image)
    {
        m_loaded[image].Reset(
            static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ids[image]), IMAGE_ICON,
                                          kImageSize, kImageSize, LR_VGACOLOR)));
        if (!m_loaded[image])
            KvBase::RaiseKvError(GetLastError());
    }
}

// Drawing the icons into a list takes longer than loading them; it waits until the
// icon is first shown. Failures of the list are not reported: the icon then shows
// nothing or stays as it was.
HIMAGELIST CTrayIcon::Images()
{
    if (m_images || !m_loaded[0])
        return m_images.Get();
    m_images.Reset(ImageList_Create(kImageSize, kImageSize,
                                    ImageListColourFlag(DisplayBitsPerPixel()) | ILC_MASK, kImageCount, 0));
    for (KvBase::CIconHandle& icon : m_loaded)
    {
        ImageList_ReplaceIcon(m_images.Get(), -1, icon.Get());
        icon.Reset();
    }
    return m_images.Get();
}

void CTrayIcon::AddIcon()
{
    m_shownImage = 0;
    m_shownTip.clear();
    Add(m_shownImage, m_shownTip);
}

void CTrayIcon::RestoreIcon()
{
    if (m_added)
        Add(m_shownImage, m_shownTip);
}

void CTrayIcon::Add(int image, const std::wstring& tip)
{
    // Whether or not the shell takes it now: a rebuilt notification area asks again.
    m_added = true;
    NotifyIconRequest request(m_owner, ImageList_GetIcon(Images(), image, ILD_NORMAL),
                              tip.empty() ? nullptr : tip.c_str());
    request.Send(NIM_ADD);
    // Version 3 callbacks (wParam = item id, lParam = mouse message) need a call of
    // their own, after the item exists.
    request.Data().uFlags = 0;
    request.Data().uVersion = NOTIFYICON_VERSION;
    request.Send(NIM_SETVERSION);
}

void CTrayIcon::SetImage(int index)
{
    NotifyIconRequest request(m_owner, ImageList_GetIcon(Images(), index, ILD_NORMAL), nullptr);
    if (request.Data().uFlags & NIF_ICON)
        m_shownImage = index;
    request.Send(NIM_MODIFY);
}

void CTrayIcon::Animate()
{
    SetImage(g_animationImage);
    if (++g_animationImage > kLastAnimationImage)
        g_animationImage = kFirstAnimationImage;
}

void CTrayIcon::SetTip(OperationCode op, bool completed)
{
    std::optional<std::wstring> tip = TooltipText(op, completed);
    if (!tip)
        return;
    NotifyIconRequest request(m_owner, nullptr, tip->c_str());
    m_shownTip = request.Data().szTip;
    request.Send(NIM_MODIFY);
}

void CTrayIcon::KillIcon()
{
    CFuncTraceContext trace(L"CTrayIcon::KillIcon");
    NotifyIconRequest request(m_owner, nullptr, nullptr);
    request.Send(NIM_DELETE);
    m_added = false;
}
