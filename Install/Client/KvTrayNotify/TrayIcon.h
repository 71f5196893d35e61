// The notifier's icon in the taskbar's notification area: its images, its tip and its
// animation. Asking the shell to keep the icon out of the overflow area is
// TrayHelper.h's.
#pragma once
#include "NotifierValues.h"
#include "KvHandle.h"
#include <windows.h>
#include <shellapi.h>
#include <unknwn.h>
#include <cstddef>
#include <cstdint>
#include <string>

// One Shell_NotifyIconW call: the record for the notifier's item (id 1, callback message
// WM_TRAY_CALLBACK) with an optional icon, which the request owns and destroys after the
// call, and an optional tooltip, cut to 127 characters.
class NotifyIconRequest
{
  public:
    NotifyIconRequest(HWND owner, HICON icon, const wchar_t* tip);
    NotifyIconRequest(const NotifyIconRequest&) = delete;
    NotifyIconRequest& operator=(const NotifyIconRequest&) = delete;

    NOTIFYICONDATAW& Data() { return m_data; }
    BOOL Send(DWORD message) { return Shell_NotifyIconW(message, &m_data); }

  private:
    NOTIFYICONDATAW m_data{};
    KvBase::CIconHandle m_icon;
};

// Image-list colour flag for a display of `bitsPerPixel` (ILC_COLOR for unusual depths).
int ImageListColourFlag(DWORD bitsPerPixel);

class CTrayIcon
{
  public:
    CTrayIcon() = default;
    ~CTrayIcon() = default;
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Loads the three icons once (the first owner stays); throws CKvError when an icon
    // resource cannot be loaded. The image list is made from them at its first use, so
    // that the first notice does not wait for it.
    void Initialize(HWND owner);
    void AddIcon();
    // Shows image `index` (0 still, 1 and 2 animation); an index without an image
    // leaves the picture as it is.
    void SetImage(int index);
    // Next animation image: 1, 2, 1, 2, ... counted for the whole process.
    void Animate();
    // Tooltip naming the operation; operations without a tooltip leave it unchanged.
    void SetTip(OperationCode op, bool completed);
    void KillIcon();
    // After the notification area was rebuilt (the shell restarted): adds the icon
    // again as it was, with the image and tooltip it showed; the animation goes on
    // from there. Nothing when the icon was never added or has been removed.
    void RestoreIcon();

    // What the icon shows now: the index of its image and its tooltip (empty for none).
    int ShownImage() const { return m_shownImage; }
    const std::wstring& ShownTip() const { return m_shownTip; }
    bool IsAdded() const { return m_added; }

  private:
    void Add(int image, const std::wstring& tip);
    HIMAGELIST Images();

    KvBase::CIconHandle m_loaded[3];
    KvBase::CImageListHandle m_images;
    HWND m_owner = nullptr;
    int m_shownImage = 0;
    std::wstring m_shownTip;
    bool m_added = false;
};
