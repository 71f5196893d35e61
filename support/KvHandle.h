// One owning holder for every handle of both deliverables. Each kind of handle names
// its type, its empty value and its close function once, in a traits class; the
// holder closes it when it goes. Closing never changes the thread's last-error code,
// so a caller can still read the error of the call that failed before it.
//
// Header-only: Veskerapi.dll uses it without linking anything else of ours.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <ntsecapi.h>
#include <oleauto.h>
#include <wtsapi32.h>

#include <cstdlib>
#include <utility>

namespace KvBase
{

template <class Traits> class CUniqueHandle
{
  public:
    using Type = typename Traits::Type;

    CUniqueHandle() = default;
    explicit CUniqueHandle(Type value) : m_value(value) {}
    ~CUniqueHandle() { Reset(); }
    CUniqueHandle(CUniqueHandle&& other) noexcept : m_value(other.Release()) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;

    Type Get() const { return m_value; }
    bool IsValid() const { return m_value != Traits::Empty(); }
    explicit operator bool() const { return IsValid(); }
    // For functions that hand a new handle out through a pointer; the old one goes.
    Type* Put()
    {
        Reset();
        return &m_value;
    }
    Type Release() { return std::exchange(m_value, Traits::Empty()); }
    void Reset(Type value = Traits::Empty())
    {
        if (IsValid())
        {
            const DWORD lastError = GetLastError();
            Traits::Close(m_value);
            SetLastError(lastError);
        }
        m_value = value;
    }

  private:
    Type m_value = Traits::Empty();
};

namespace HandleTraits
{

// Traits of a handle type whose empty value is null.
template <typename T, auto CloseFunction> struct NullEmpty
{
    using Type = T;
    static Type Empty() { return nullptr; }
    static void Close(Type value) { CloseFunction(value); }
};

inline void CloseKernelObject(HANDLE handle)
{
    CloseHandle(handle);
}
inline void CloseRegistryKey(HKEY key)
{
    RegCloseKey(key);
}
inline void CloseModule(HMODULE module)
{
    FreeLibrary(module);
}
inline void CloseGdiObject(HGDIOBJ object)
{
    DeleteObject(object);
}
inline void CloseIcon(HICON icon)
{
    DestroyIcon(icon);
}
inline void CloseMenu(HMENU menu)
{
    DestroyMenu(menu);
}
inline void CloseImageList(HIMAGELIST list)
{
    ImageList_Destroy(list);
}
inline void CloseLocalText(wchar_t* text)
{
    LocalFree(text);
}
inline void CloseHeapBlock(void* block)
{
    HeapFree(GetProcessHeap(), 0, block);
}
inline void CloseMallocText(wchar_t* text)
{
    std::free(text);
}
inline void CloseWtsMemory(void* memory)
{
    WTSFreeMemory(memory);
}
inline void CloseLsaBuffer(void* buffer)
{
    LsaFreeReturnBuffer(buffer);
}
inline void CloseBstr(BSTR text)
{
    SysFreeString(text);
}
inline void CloseMappedView(void* view)
{
    UnmapViewOfFile(view);
}

// Files answer INVALID_HANDLE_VALUE for "none".
struct File
{
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type file) { CloseHandle(file); }
};

} // namespace HandleTraits

using CFileHandle = CUniqueHandle<HandleTraits::File>;
// Kernel objects that answer null for "none": mutexes, events, processes, tokens.
using CKernelHandle = CUniqueHandle<HandleTraits::NullEmpty<HANDLE, HandleTraits::CloseKernelObject>>;
using CTokenHandle = CKernelHandle;
using CRegKeyHandle = CUniqueHandle<HandleTraits::NullEmpty<HKEY, HandleTraits::CloseRegistryKey>>;
using CModuleHandle = CUniqueHandle<HandleTraits::NullEmpty<HMODULE, HandleTraits::CloseModule>>;
using CGdiObject = CUniqueHandle<HandleTraits::NullEmpty<HGDIOBJ, HandleTraits::CloseGdiObject>>;
// GDI objects by their own types, so a holder hands out the type the calls want.
template <typename T>
using CGdiHandle = CUniqueHandle<HandleTraits::NullEmpty<T, HandleTraits::CloseGdiObject>>;
using CBrushHandle = CGdiHandle<HBRUSH>;
using CPenHandle = CGdiHandle<HPEN>;
using CFontHandle = CGdiHandle<HFONT>;
using CRegionHandle = CGdiHandle<HRGN>;
using CIconHandle = CUniqueHandle<HandleTraits::NullEmpty<HICON, HandleTraits::CloseIcon>>;
using CMenuHandle = CUniqueHandle<HandleTraits::NullEmpty<HMENU, HandleTraits::CloseMenu>>;
using CImageListHandle = CUniqueHandle<HandleTraits::NullEmpty<HIMAGELIST, HandleTraits::CloseImageList>>;
using CLocalText = CUniqueHandle<HandleTraits::NullEmpty<wchar_t*, HandleTraits::CloseLocalText>>;
using CHeapBlock = CUniqueHandle<HandleTraits::NullEmpty<void*, HandleTraits::CloseHeapBlock>>;
// Text taken with malloc: where running out of memory must be an answer, not an
// exception (a failing new throws even in its nothrow form).
using CMallocText = CUniqueHandle<HandleTraits::NullEmpty<wchar_t*, HandleTraits::CloseMallocText>>;
using CWtsMemory = CUniqueHandle<HandleTraits::NullEmpty<void*, HandleTraits::CloseWtsMemory>>;
using CLsaBuffer = CUniqueHandle<HandleTraits::NullEmpty<void*, HandleTraits::CloseLsaBuffer>>;
using CBstr = CUniqueHandle<HandleTraits::NullEmpty<BSTR, HandleTraits::CloseBstr>>;
// A view of a file mapping (MapViewOfFile).
using CMappedView = CUniqueHandle<HandleTraits::NullEmpty<void*, HandleTraits::CloseMappedView>>;

// A COM interface pointer, released when the holder goes. Objects come in through a
// plain void* (never a T** cast to void**, which the optimiser may assume leaves the
// T* untouched): pass PutVoid() to QueryInterface or CoGetClassObject.
template <typename T> class CComPtr
{
  public:
    CComPtr() = default;
    explicit CComPtr(void* object) : m_object(static_cast<T*>(object)) {}
    ~CComPtr() { Reset(); }
    CComPtr(const CComPtr&) = delete;
    CComPtr& operator=(const CComPtr&) = delete;

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void Reset(void* object = nullptr)
    {
        if (m_object)
        {
            const DWORD lastError = GetLastError();
            m_object->Release();
            SetLastError(lastError);
        }
        m_object = static_cast<T*>(object);
    }

  private:
    T* m_object = nullptr;
};

} // namespace KvBase
