// One small owning holder for the handles of the notifier and its support
// library. Closing never changes the thread's last-error code.
#pragma once
#include <windows.h>
#include <utility>

namespace KvBase
{

template <typename T, T Invalid, typename Closer> class CUniqueHandle
{
  public:
    CUniqueHandle() = default;
    explicit CUniqueHandle(T value) : m_value(value) {}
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

    T Get() const { return m_value; }
    bool IsValid() const { return m_value != Invalid; }
    explicit operator bool() const { return m_value != Invalid; }
    T* Put()
    {
        Reset();
        return &m_value;
    }
    T Release() { return std::exchange(m_value, Invalid); }
    void Reset(T value = Invalid)
    {
        if (m_value != Invalid)
        {
            DWORD lastError = GetLastError();
            Closer()(m_value);
            SetLastError(lastError);
        }
        m_value = value;
    }

  private:
    T m_value = Invalid;
};

struct FileCloser
{
    void operator()(HANDLE h) const { CloseHandle(h); }
};
struct RegKeyCloser
{
    void operator()(HKEY h) const { RegCloseKey(h); }
};
struct ModuleCloser
{
    void operator()(HMODULE h) const { FreeLibrary(h); }
};
struct LocalCloser
{
    void operator()(wchar_t* p) const { LocalFree(p); }
};
struct HeapCloser
{
    void operator()(void* p) const { HeapFree(GetProcessHeap(), 0, p); }
};

// INVALID_HANDLE_VALUE is not a constant expression, so files use a wrapper.
class CFileHandle
{
  public:
    CFileHandle() = default;
    explicit CFileHandle(HANDLE h) : m_handle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    HANDLE Get() const { return m_handle.Get(); }
    bool IsValid() const { return m_handle.IsValid(); }

  private:
    CUniqueHandle<HANDLE, nullptr, FileCloser> m_handle;
};

// Kernel objects that use null for "none" (mutexes, events).
using CKernelHandle = CUniqueHandle<HANDLE, nullptr, FileCloser>;
using CRegKeyHandle = CUniqueHandle<HKEY, nullptr, RegKeyCloser>;
using CModuleHandle = CUniqueHandle<HMODULE, nullptr, ModuleCloser>;
using CLocalText = CUniqueHandle<wchar_t*, nullptr, LocalCloser>;
using CHeapBlock = CUniqueHandle<void*, nullptr, HeapCloser>;

} // namespace KvBase
