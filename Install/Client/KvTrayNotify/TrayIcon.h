// The notifier's icon in the taskbar's notification area, and the request that keeps the
// program's item visible there.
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

    // Loads the three images once (the first owner stays); throws CKvError when an icon
    // resource cannot be loaded.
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

    KvBase::CImageListHandle m_images;
    HWND m_owner = nullptr;
    int m_shownImage = 0;
    std::wstring m_shownTip;
    bool m_added = false;
};

// The shell's record of one tray item as the tray-notification object hands it out and
// takes it back. Only the parts named here are ours to read or change.
struct TrayItemRecord
{
    const wchar_t* exePath; // executable that owns the item
    BYTE shellData1[24];
    uint32_t preference; // 2: always show the item
    BYTE shellData2[20];
    BYTE cleared[64]; // zeroed before the record is handed back
};
static_assert(sizeof(TrayItemRecord) == 120);
static_assert(offsetof(TrayItemRecord, preference) == 32);
static_assert(offsetof(TrayItemRecord, cleared) == 56);

// The callback interface through which the tray-notification object reports its items.
struct INotificationCB : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Notify(ULONG event, TrayItemRecord* item) = 0;
};

extern const IID IID_INotificationCB;

// The tray-notification object as Windows 8 and later expose it: register (the object
// reports every item before returning), unregister, and take back one item's record.
// Declared outside any unnamed namespace: only the shell implements them, and an interface
// no translation unit could implement would let the optimiser drop every call to it.
struct ITrayNotifyWin8 : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE RegisterCallback(INotificationCB* callback, ULONG* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterCallback(ULONG* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreference(const TrayItemRecord* item) = 0;
};

// The same object on earlier Windows: registering null unregisters.
struct ITrayNotifyLegacy : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE RegisterCallback(INotificationCB* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreference(const TrayItemRecord* item) = 0;
};

// Asks the shell's tray-notification object to always show the program's item. The
// object lives on the caller's stack: reference counting is not needed.
class _TrayHelper : public INotificationCB
{
  public:
    _TrayHelper();
    virtual ~_TrayHelper() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Notify(ULONG event, TrayItemRecord* item) override;

    // True when the preference was handed to the shell. COM must be initialised.
    bool SetTrayItemVisible();

    const TrayItemRecord& Item() const { return m_item; }
    const wchar_t* OwnFileName() const { return m_ownFileName; }

  private:
    void MarkAlwaysShown();

    TrayItemRecord m_item{};
    wchar_t m_ownFileName[MAX_PATH] = {};
};
