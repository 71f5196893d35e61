// One owning holder for the handles of this library; each kind names its close
// function and its empty value once.
#pragma once
#include <windows.h>
#include <ntsecapi.h>
#include <utility>

namespace Veskerapi
{

// Owns one Traits::Type value and closes it through Traits::Close on destruction, reset or
// move-assignment; a value equal to Traits::Empty() is never closed, and copying is deleted so
// each value has one owner.
template <class Traits> class CUniqueHandle
{
  public:
    using Type = typename Traits::Type;

    CUniqueHandle() = default;
    explicit CUniqueHandle(Type value) : m_value(value) {}
    ~CUniqueHandle() { reset(); }
    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;
    // Moving leaves the source empty, so only the target closes the value.
    CUniqueHandle(CUniqueHandle&& other) noexcept : m_value(std::exchange(other.m_value, Traits::Empty())) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept
    {
        // Without this check a self-move would close the handle and then keep the closed value.
        if (this != &other)
        {
            reset();
            m_value = std::exchange(other.m_value, Traits::Empty());
        }
        return *this;
    }

    Type get() const { return m_value; }
    explicit operator bool() const { return m_value != Traits::Empty(); }
    // Closes any held value first, so passing put() to an out-parameter call such as RegOpenKeyExW
    // cannot leak the old one.
    Type* put()
    {
        reset();
        return &m_value;
    }
    void reset()
    {
        if (m_value != Traits::Empty())
            Traits::Close(std::exchange(m_value, Traits::Empty()));
    }

  private:
    Type m_value = Traits::Empty();
};

struct RegKeyTraits
{
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static void Close(Type key) { RegCloseKey(key); }
};
struct ModuleTraits
{
    using Type = HMODULE;
    static Type Empty() { return nullptr; }
    static void Close(Type module) { FreeLibrary(module); }
};
struct FileTraits
{
    using Type = HANDLE;
    // Empty is INVALID_HANDLE_VALUE, the failure value of CreateFileW, not null.
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type file) { CloseHandle(file); }
};
struct LsaBufferTraits
{
    using Type = void*;
    static Type Empty() { return nullptr; }
    // Buffers that LSA calls such as LsaEnumerateLogonSessions return are released through
    // LsaFreeReturnBuffer.
    static void Close(Type buffer) { LsaFreeReturnBuffer(buffer); }
};

using CRegKey = CUniqueHandle<RegKeyTraits>;
using CLibrary = CUniqueHandle<ModuleTraits>;
using CFile = CUniqueHandle<FileTraits>;
using CLsaBuffer = CUniqueHandle<LsaBufferTraits>;

} // namespace Veskerapi
