// A tray-notification server of our own for the tests, registered in the test prefix
// under the shell's class id. It reports a fixed set of tray items, built around the
// host program's file name, to the callback it is given, and records everything it is
// asked, in both interface variants.
#include "TrayNotifyDouble.h"
#include <unknwn.h>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

// The shell side's view of the callback: Notify after the IUnknown methods. Outside the
// unnamed namespace: implemented elsewhere only, so GCC must keep the calls to it.
struct ICallback : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Notify(ULONG event, BYTE* record) = 0;
};

namespace
{
constexpr CLSID kClassId = {0x25DEAD04, 0x1EAC, 0x4911, {0x9E, 0x3A, 0xAD, 0x0A, 0x4A, 0xB5, 0x60, 0xFD}};
constexpr IID kWin8Interface = {0xD133CE13, 0x3537, 0x48BA, {0x93, 0xA7, 0xAF, 0xCD, 0x5D, 0x20, 0x53, 0xB4}};
constexpr IID kLegacyInterface = {
    0xFB852B2C, 0x6BAD, 0x4605, {0x95, 0x51, 0xF1, 0x5F, 0x87, 0x83, 0x09, 0x35}};
// Written through the cookie pointer on Win8 registration; the caller's later unregister hands it
// back and the log shows it as "unregister(81);".
constexpr ULONG kCookie = 81;

// Shared by every instance and by both interface variants. KvTrayDoubleReport hands out its
// address, so tests read it live while calls keep filling it.
TrayDoubleReport g_report{};

std::wstring Mode()
{
    // An unset variable leaves this zeroed buffer untouched, so the result is empty, matches no
    // mode and means normal behaviour.
    wchar_t value[64] = {};
    GetEnvironmentVariableW(L"KV_TRAY_DOUBLE", value, 64);
    return value;
}

void Log(const wchar_t* call)
{
    // The bound keeps calls at 511 characters plus its terminator. A record that does not fit is
    // cut short: with 505 characters already logged, only "regist" of "register(cb);" is added.
    wcsncat(g_report.calls, call, 511 - wcslen(g_report.calls));
}

// Items: marker byte i fills bytes 8-31 and 36-55 and is the preference; bytes 56-119
// hold 0xAB. Item 2 and 5 belong to the host program (another directory; a longer
// file name ending in it), item 4 only differs in letter case.
struct Item
{
    std::wstring path;
    // When set, ReportItems hands over a null pointer instead of the path.
    bool nullPath = false;
    // The first bytes are left for the path pointer that ReportItems writes before each report;
    // the rest is filled in MakeItems.
    BYTE record[120] = {};
};

std::vector<Item> MakeItems()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Without a backslash the whole module path serves as the name.
    std::wstring name = wcsrchr(self, L'\\') ? wcsrchr(self, L'\\') + 1 : self;
    std::wstring upper = name;
    for (wchar_t& c : upper)
        c = towupper(c);
    // In no-match mode items 1 and 4 get unrelated paths, so only the item that differs in letter
    // case still carries the host's name.
    bool noMatch = Mode() == L"no-match";
    std::vector<Item> items(6);
    items[0].path = L"C:\\Program Files\\Other\\helper.exe";
    items[1].path = noMatch ? L"C:\\Other\\tool.exe" : L"D:\\elsewhere\\" + name;
    items[2].nullPath = true;
    items[3].path = L"C:\\Apps\\" + upper;
    items[4].path = noMatch ? L"C:\\Other\\agent.exe" : L"C:\\Apps\\pre" + name;
    items[5].path = L"C:\\Windows\\explorer.exe";
    for (size_t i = 0; i < items.size(); ++i)
    {
        BYTE marker = static_cast<BYTE>(i + 1);
        std::memset(items[i].record + 8, marker, 24);
        // For example, items[3] gets marker 4, and bytes 32-35 hold the preference 4 in native
        // byte order.
        uint32_t preference = marker;
        std::memcpy(items[i].record + 32, &preference, 4);
        std::memset(items[i].record + 36, marker, 20);
        std::memset(items[i].record + 56, 0xAB, 64);
    }
    return items;
}

std::vector<Item>& Items()
{
    // Built once, on the first report, and kept for the process. The path pointers handed out stay
    // valid, and the no-match setting counts only as it was at that first call.
    static std::vector<Item> items = MakeItems();
    return items;
}

void ReportItems(ICallback* callback)
{
    for (Item& item : Items())
    {
        const wchar_t* path = item.nullPath ? nullptr : item.path.c_str();
        // The pointer fills the record's first sizeof(path) bytes right before each report. The
        // items go out in order, each with event 0, inside the caller's registration call.
        std::memcpy(item.record, &path, sizeof(path));
        callback->Notify(0, item.record);
    }
}

void TakePreference(const BYTE* record)
{
    ++g_report.preferenceCalls;
    Log(L"setpreference;");
    // The record must hold at least 120 bytes. All of it is kept so tests can compare the marker
    // bytes with the item that was reported.
    std::memcpy(g_report.handedBack, record, 120);
    const wchar_t* path = nullptr;
    std::memcpy(&path, record, sizeof(path));
    // A null path pointer is logged as "(null)", and longer paths are cut to 259 characters.
    lstrcpynW(g_report.handedBackPath, path ? path : L"(null)", 260);
}

template <typename Interface> class CUnknownImpl : public Interface
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // Only IUnknown is answered; the tray interface itself is reached only through
        // CreateInstance.
        if (IsEqualIID(iid, IID_IUnknown))
        {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    virtual ~CUnknownImpl() = default;

  private:
    // Starts at one, so the reference CreateInstance returns belongs to the creator. The Release
    // that brings it to zero deletes the object through the virtual destructor.
    ULONG m_references = 1;
};

struct IWin8Tray : public IUnknown
{
    // The order of these declarations fixes the table slots the caller invokes, so it must not
    // change.
    virtual HRESULT STDMETHODCALLTYPE RegisterCallback(ICallback* callback, ULONG* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterCallback(ULONG* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreference(const BYTE* record) = 0;
};

struct ILegacyTray : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE RegisterCallback(ICallback* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreference(const BYTE* record) = 0;
};

class CWin8Tray : public CUnknownImpl<IWin8Tray>
{
  public:
    HRESULT STDMETHODCALLTYPE RegisterCallback(ICallback* callback, ULONG* cookie) override
    {
        Log(callback ? L"register(cb);" : L"register(null);");
        if (cookie)
            *cookie = kCookie;
        // Items are reported before this returns, so the caller receives them while still inside
        // its registration call.
        if (callback)
            ReportItems(callback);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterCallback(ULONG* cookie) override
    {
        wchar_t text[40];
        // A null cookie pointer is logged as 0.
        swprintf(text, 40, L"unregister(%lu);", cookie ? *cookie : 0UL);
        Log(text);
        return Mode() == L"fail-unregister" ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPreference(const BYTE* record) override
    {
        TakePreference(record);
        return S_OK;
    }
};

class CLegacyTray : public CUnknownImpl<ILegacyTray>
{
  public:
    HRESULT STDMETHODCALLTYPE RegisterCallback(ICallback* callback) override
    {
        Log(callback ? L"register(cb);" : L"register(null);");
        if (callback)
        {
            ReportItems(callback);
            return S_OK;
        }
        // Fail-unregister mode fails only a null-callback call in this variant, which has no
        // unregister method.
        return Mode() == L"fail-unregister" ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPreference(const BYTE* record) override
    {
        TakePreference(record);
        return S_OK;
    }
};

class CFactory : public IClassFactory
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory))
        {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object that is never deleted, so its count is not kept and
    // QueryInterface hands out this without counting.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** object) override
    {
        *object = nullptr;
        // Checked before any instance is made, so variant stays 0 in this mode.
        if (Mode() == L"fail-create")
            return E_NOINTERFACE;
        if (IsEqualIID(iid, kWin8Interface))
        {
            g_report.variant = 8;
            *object = static_cast<IWin8Tray*>(new CWin8Tray);
            return S_OK;
        }
        if (IsEqualIID(iid, kLegacyInterface))
        {
            g_report.variant = 7;
            *object = static_cast<ILegacyTray*>(new CLegacyTray);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

CFactory g_factory;
} // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object)
{
    // Only kClassId is served; the factory then answers IUnknown and IClassFactory.
    if (!IsEqualCLSID(classId, kClassId))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, object);
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    // This asks COM to keep the DLL loaded, so the report and the item paths stay in memory.
    return S_FALSE;
}

extern "C" const TrayDoubleReport* WINAPI KvTrayDoubleReport()
{
    // The live global is returned, not a copy.
    return &g_report;
}
