// One owning holder for the handful of handle types the framework and the notifier keep.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <utility>

namespace KvFramework {

// Owns one handle of type T and releases it with Traits::Close. Releasing keeps the
// thread's last-error code, so a caller can still report the failure that made it
// give up the handle.
template <typename T, typename Traits> class CUniqueHandle
{
  public:
    CUniqueHandle() = default;
    explicit CUniqueHandle(T handle) noexcept : m_handle(handle) {}
    ~CUniqueHandle() { reset(); }
    CUniqueHandle(CUniqueHandle&& other) noexcept : m_handle(other.release()) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;

    T get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != T{}; }
    T release() noexcept { return std::exchange(m_handle, T{}); }
    void reset(T handle = T{}) noexcept
    {
        T old = std::exchange(m_handle, handle);
        if (old != T{})
        {
            DWORD lastError = GetLastError();
            Traits::Close(old);
            SetLastError(lastError);
        }
    }

  private:
    T m_handle{};
};

struct IconTraits { static void Close(HICON h) { DestroyIcon(h); } };
struct MenuTraits { static void Close(HMENU h) { DestroyMenu(h); } };
struct GdiTraits { static void Close(HGDIOBJ h) { DeleteObject(h); } };
struct ImageListTraits { static void Close(HIMAGELIST h) { ImageList_Destroy(h); } };

using CIconHandle = CUniqueHandle<HICON, IconTraits>;
using CMenuHandle = CUniqueHandle<HMENU, MenuTraits>;
using CBrushHandle = CUniqueHandle<HBRUSH, GdiTraits>;
using CPenHandle = CUniqueHandle<HPEN, GdiTraits>;
using CImageListHandle = CUniqueHandle<HIMAGELIST, ImageListTraits>;

} // namespace KvFramework
