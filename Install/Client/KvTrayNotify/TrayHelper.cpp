/*
 * Asks the shell to always show this program's notification-area item. The constructor records the
 * executable's file name and extension. SetTrayItemVisible gets the shell's tray-notification
 * object through COM and picks its Windows 8 or earlier interface. It then registers this object
 * as the callback, whose Notify copies the record whose path holds that name. After unregistering,
 * the record is marked always shown and handed back.
 */
#include "TrayHelper.h"
#include "KvHandle.h"
#include <KvTrace.h>
#include <cstdlib>
#include <cstring>
#include <cwchar>

const IID IID_INotificationCB = {
    0xD782CCBA, 0xAFB0, 0x43F1, {0x94, 0xDB, 0xFD, 0xA3, 0x77, 0x9E, 0xAC, 0xCB}};

namespace
{

constexpr uint32_t kAlwaysShow = 2;

constexpr CLSID CLSID_TrayNotify = {
    0x25DEAD04, 0x1EAC, 0x4911, {0x9E, 0x3A, 0xAD, 0x0A, 0x4A, 0xB5, 0x60, 0xFD}};
constexpr IID IID_TrayNotifyWin8 = {
    0xD133CE13, 0x3537, 0x48BA, {0x93, 0xA7, 0xAF, 0xCD, 0x5D, 0x20, 0x53, 0xB4}};
constexpr IID IID_TrayNotifyLegacy = {
    0xFB852B2C, 0x6BAD, 0x4605, {0x95, 0x51, 0xF1, 0x5F, 0x87, 0x83, 0x09, 0x35}};

// Checks for version 6.2 or later with any service pack, Windows 8's numbering. The result picks
// which interface the tray object is asked for.
bool IsWindows8OrLater()
{
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    version.wServicePackMajor = 0;
    ULONGLONG condition = 0;
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              condition) != 0;
}

} // namespace

// Keeps only the name and extension of the running executable, so Notify can find it inside each
// item's full path.
_TrayHelper::_TrayHelper()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t name[_MAX_FNAME] = {};
    wchar_t extension[_MAX_EXT] = {};
    _wsplitpath_s(path, nullptr, 0, nullptr, 0, name, _MAX_FNAME, extension, _MAX_EXT);
    _wmakepath_s(m_ownFileName, MAX_PATH, L"", L"", name, extension);
}

HRESULT STDMETHODCALLTYPE _TrayHelper::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, IID_INotificationCB) || IsEqualIID(iid, IID_IUnknown))
    {
        *object = static_cast<INotificationCB*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE _TrayHelper::AddRef()
{
    return 1;
}

ULONG STDMETHODCALLTYPE _TrayHelper::Release()
{
    return 1;
}

// Copies each item whose path contains the own file name, so the last matching record reported is
// kept. A null path is read as empty.
HRESULT STDMETHODCALLTYPE _TrayHelper::Notify(ULONG, TrayItemRecord* item)
{
    if (item)
    {
        const wchar_t* path = item->exePath ? item->exePath : L"";
        if (wcsstr(path, m_ownFileName))
            m_item = *item;
    }
    return S_OK;
}

bool _TrayHelper::SetTrayItemVisible()
{
    CFuncTraceContext trace(L"_TrayHelper::SetTrayItemVisible");
    bool win8 = IsWindows8OrLater();
    void* object = nullptr;
    if (CoGetClassObject(CLSID_TrayNotify, CLSCTX_ALL, nullptr, IID_IClassFactory, &object) != S_OK)
        return false;
    KvBase::CComPtr<IClassFactory> factory(object);
    object = nullptr;
    if (factory->CreateInstance(nullptr, win8 ? IID_TrayNotifyWin8 : IID_TrayNotifyLegacy, &object) != S_OK)
        return false;

    // The tray object reports every item to Notify before the registering call returns.
    if (win8)
    {
        KvBase::CComPtr<ITrayNotifyWin8> tray(object);
        ULONG cookie = 0;
        tray->RegisterCallback(this, &cookie);
        // The registration's own result is not checked: only a failed unregister stops the change,
        // once the items have been reported.
        if (FAILED(tray->UnregisterCallback(&cookie)))
            return false;
        MarkAlwaysShown();
        tray->SetPreference(&m_item);
    }
    else
    {
        KvBase::CComPtr<ITrayNotifyLegacy> tray(object);
        tray->RegisterCallback(this);
        // Registering null unregisters; its failure abandons the change, as on Windows 8.
        if (FAILED(tray->RegisterCallback(nullptr)))
            return false;
        MarkAlwaysShown();
        tray->SetPreference(&m_item);
    }
    return true;
}

// Only the preference and the cleared bytes change. Every other byte goes back as the shell
// reported it.
void _TrayHelper::MarkAlwaysShown()
{
    m_item.preference = kAlwaysShow;
    memset(m_item.cleared, 0, sizeof(m_item.cleared));
}
