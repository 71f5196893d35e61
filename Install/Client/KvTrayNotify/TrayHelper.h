// The request that the shell always show the program's item in the notification
// area, through the shell's tray-notification object, which hands out its record
// of every item and takes back the one we change.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <cstddef>
#include <cstdint>

// The shell's record of one tray item as the tray-notification object hands it out and
// takes it back. Only the parts named here are ours to read or change.
// The shell's own parts before the preference are three pointer-sized fields, so the
// record is smaller in a 32-bit process.
struct TrayItemRecord
{
    const wchar_t* exePath; // executable that owns the item
    BYTE shellData1[3 * sizeof(void*)];
    uint32_t preference; // 2: always show the item
    BYTE shellData2[20];
    BYTE cleared[64]; // zeroed before the record is handed back
};
#ifdef _WIN64
static_assert(sizeof(TrayItemRecord) == 120);
static_assert(offsetof(TrayItemRecord, preference) == 32);
static_assert(offsetof(TrayItemRecord, cleared) == 56);
#else
static_assert(sizeof(TrayItemRecord) == 104);
static_assert(offsetof(TrayItemRecord, preference) == 16);
static_assert(offsetof(TrayItemRecord, cleared) == 40);
#endif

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
