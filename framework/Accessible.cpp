/*
 * Gives a window accessibility facts of its own. SetAccessibleFacts stores a heap copy of them as
 * a window property and subclasses the window with AnnotationProc. When a client sends
 * WM_GETOBJECT for the client area, AnnotationProc has AnswerGetObject build the system's standard
 * object through oleacc, wrap it in a CAnnotatedAccessible and return it through
 * LresultFromObject. The wrapper answers name, description, role, state and default action for the
 * window itself from its copy of the facts, and forwards everything else. WM_NCDESTROY removes the
 * subclass and the property and frees the copy.
 */
#include "Accessible.h"
#include <commctrl.h>
#include <new>
#include <oleacc.h>

namespace KvFramework
{
namespace
{
constexpr UINT_PTR kSubclassId = 0x4B7641; // any value; one annotation per window
// Property under which the window keeps its heap copy of the facts; SetAccessibleFacts and
// AnnotationProc both find the copy by this name.
constexpr wchar_t kFactsProperty[] = L"KvFramework.AccessibleFacts";
// Spelled out here so the library needs no import library that defines it.
constexpr IID kIidAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// oleacc.dll only once a client asks: most runs never meet a screen reader.
struct Oleacc
{
    decltype(&CreateStdAccessibleObject) createStandard = nullptr;
    decltype(&LresultFromObject) resultFromObject = nullptr;
};

const Oleacc& LoadOleacc()
{
    // Initialised once per process, on the first WM_GETOBJECT that is answered; a missing library
    // or export leaves its pointer null, and AnswerGetObject then leaves the window to the system.
    static const Oleacc functions = [] {
        Oleacc loaded;
        // Deliberately never freed: objects handed out may outlive any scope of ours.
        HMODULE module = LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module)
        {
            loaded.createStandard = reinterpret_cast<decltype(&CreateStdAccessibleObject)>(
                reinterpret_cast<void*>(GetProcAddress(module, "CreateStdAccessibleObject")));
            loaded.resultFromObject = reinterpret_cast<decltype(&LresultFromObject)>(
                reinterpret_cast<void*>(GetProcAddress(module, "LresultFromObject")));
        }
        return loaded;
    }();
    return functions;
}

// Only the window itself, a VT_I4 holding CHILDID_SELF, takes our facts; any child id or other
// variant type goes to the system's object.
bool IsSelf(const VARIANT& child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The caller owns and frees the returned BSTR; a null out pointer or a failed allocation returns
// an error instead of text.
HRESULT ReturnText(const std::wstring& text, BSTR* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = SysAllocString(text.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The system's object for the window with our facts in front of it. Everything not
// about the window itself (children, navigation, location) is the system's.
class CAnnotatedAccessible final : public IAccessible
{
  public:
    // Takes over the one reference to `system` that the caller holds and releases it in the
    // destructor; the facts are copied, so a later SetAccessibleFacts reaches only wrappers made
    // after it.
    CAnnotatedAccessible(HWND window, IAccessible* system, const AccessibleFacts& facts)
        : m_window(window), m_system(system), m_facts(facts)
    {
    }
    ~CAnnotatedAccessible() { m_system->Release(); }
    CAnnotatedAccessible(const CAnnotatedAccessible&) = delete;
    CAnnotatedAccessible& operator=(const CAnnotatedAccessible&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // These three identities give back the wrapper; an interface obtained from the system's
        // object through the last line belongs to that object and answers without our facts.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, kIidAccessible))
        {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // Enumeration and window interfaces of the system's object.
        return m_system->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return static_cast<ULONG>(InterlockedIncrement(&m_references));
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // At zero the wrapper is deleted, and its destructor gives up the system object's
        // reference with it.
        LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch goes straight to the system's object; only the IAccessible getters below read the
    // facts.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        return m_system->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return m_system->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override
    {
        return m_system->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override
    {
        return m_system->Invoke(id, iid, locale, flags, params, result, exception, argumentError);
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        return m_system->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override
    {
        return m_system->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return m_system->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (IsSelf(child) && !m_facts.name.empty())
            return ReturnText(m_facts.name, name);
        return m_system->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return m_system->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        if (IsSelf(child) && !m_facts.description.empty())
            return ReturnText(m_facts.description, description);
        return m_system->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        // A role of 0 means none was given, so both that case and any child are answered by the
        // system; otherwise the answer is a VT_I4 holding the given role.
        if (!IsSelf(child) || m_facts.role == 0)
            return m_system->get_accRole(child, role);
        if (!role)
            return E_INVALIDARG;
        VariantInit(role);
        role->vt = VT_I4;
        role->lVal = m_facts.role;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        // The system's state comes first and the facts only add bits: with STATE_SYSTEM_FOCUSABLE
        // from the system and STATE_SYSTEM_HASPOPUP in extraState, the answer carries both; a
        // failure or a non-VT_I4 answer is passed on untouched.
        HRESULT result = m_system->get_accState(child, state);
        if (SUCCEEDED(result) && IsSelf(child) && state && state->vt == VT_I4)
            state->lVal |= m_facts.extraState;
        return result;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return m_system->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return m_system->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return m_system->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override { return m_system->get_accFocus(focus); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override
    {
        return m_system->get_accSelection(selection);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        if (IsSelf(child) && !m_facts.defaultAction.empty())
            return ReturnText(m_facts.defaultAction, action);
        return m_system->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override
    {
        return m_system->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override
    {
        return m_system->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return m_system->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override
    {
        return m_system->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        // Without a verb in the facts, or for a child, the system carries out its own default
        // action.
        if (!IsSelf(child) || m_facts.defaultAction.empty())
            return m_system->accDoDefaultAction(child);
        // Posted: the client must not wait for what the click sets off (a menu, a close).
        return PostMessageW(m_window, BM_CLICK, 0, 0) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return m_system->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return m_system->put_accValue(child, value);
    }

  private:
    // Starts at 1 for the reference AnswerGetObject holds while handing the wrapper to
    // LresultFromObject.
    LONG m_references = 1;
    HWND m_window;
    IAccessible* m_system;
    AccessibleFacts m_facts;
};

// Each return of 0 means not handled here, which makes AnnotationProc fall through to the system's
// own answer.
LRESULT AnswerGetObject(HWND window, WPARAM flags, const AccessibleFacts& facts)
{
    const Oleacc& oleacc = LoadOleacc();
    if (!oleacc.createStandard || !oleacc.resultFromObject)
        return 0;
    void* system = nullptr;
    // The standard object arrives with one reference, which the wrapper takes over or which is
    // released below.
    if (FAILED(oleacc.createStandard(window, OBJID_CLIENT, kIidAccessible, &system)) || !system)
        return 0;
    auto* annotated =
        new (std::nothrow) CAnnotatedAccessible(window, static_cast<IAccessible*>(system), facts);
    if (!annotated)
    {
        static_cast<IAccessible*>(system)->Release();
        return 0;
    }
    LRESULT result = oleacc.resultFromObject(kIidAccessible, flags, annotated);
    annotated->Release();           // the result holds its own reference
    return result > 0 ? result : 0; // a failure (a negative HRESULT) leaves it to the system
}

LRESULT CALLBACK AnnotationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) noexcept
{
    // The facts are looked up from the property at each message, so a copy replaced by
    // SetAccessibleFacts is read in its new form on the next request.
    auto* facts = static_cast<AccessibleFacts*>(GetPropW(window, kFactsProperty));
    // The object id arrives as a 32-bit value; compare it as one.
    if (message == WM_GETOBJECT && facts && static_cast<DWORD>(lParam) == static_cast<DWORD>(OBJID_CLIENT))
    {
        // A 0 from AnswerGetObject falls through to DefSubclassProc, so the window still gets the
        // system's standard object.
        if (LRESULT result = AnswerGetObject(window, wParam, *facts))
            return result;
    }
    else if (message == WM_NCDESTROY)
    {
        // WM_NCDESTROY comes last in a window's life, so the copy is freed here, after the
        // subclass and the property that lead to it are gone.
        RemoveWindowSubclass(window, AnnotationProc, kSubclassId);
        RemovePropW(window, kFactsProperty);
        delete facts;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}
} // namespace

void SetAccessibleFacts(HWND window, const AccessibleFacts& facts)
{
    if (!window)
        return;
    // A second call overwrites the stored copy in place: the subclass is already installed and is
    // not added twice, and wrappers already handed out keep the facts they copied.
    if (auto* known = static_cast<AccessibleFacts*>(GetPropW(window, kFactsProperty)))
    {
        *known = facts;
        return;
    }
    // The property owns this copy until WM_NCDESTROY deletes it.
    auto* copy = new AccessibleFacts(facts);
    if (!SetPropW(window, kFactsProperty, copy))
    {
        delete copy;
        return;
    }
    // If subclassing fails, the property is taken away again before the copy is freed, so no
    // property is left pointing at freed memory; the window then keeps the system's answers.
    if (!SetWindowSubclass(window, AnnotationProc, kSubclassId, 0))
    {
        RemovePropW(window, kFactsProperty);
        delete copy;
    }
}

} // namespace KvFramework
