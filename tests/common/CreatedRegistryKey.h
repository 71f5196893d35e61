// A key under HKEY_LOCAL_MACHINE that a test needs for a while: created with any
// missing parents, and put back afterwards as the test found it (CRegistryScope).
#pragma once
#include "RegistryScope.h"

#include <windows.h>
#include <string>

namespace KvTest
{

class CCreatedRegistryKey
{
  public:
    // In the 64-bit registry view unless `view` says KEY_WOW64_32KEY (CRegistryScope).
    explicit CCreatedRegistryKey(const std::wstring& path, REGSAM view = CRegistryScope::kDefaultView)
        : m_scope(path, CRegistryScope::Start::AsFound, view)
    {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_QUERY_VALUE | m_scope.View(), nullptr, &m_key,
                            nullptr) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~CCreatedRegistryKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    CCreatedRegistryKey(const CCreatedRegistryKey&) = delete;
    CCreatedRegistryKey& operator=(const CCreatedRegistryKey&) = delete;

    HKEY Handle() const { return m_key; }
    // False when the key was there before (configured in this prefix by someone else).
    bool Created() const { return !m_scope.Existed(); }

    void SetNumber(const wchar_t* name, DWORD value) const { m_scope.SetDword(name, value); }
    void SetText(const wchar_t* name, const std::wstring& text) const { m_scope.SetString(name, text); }

  private:
    CRegistryScope m_scope; // declared first: restores after the handle is closed
    HKEY m_key = nullptr;
};

} // namespace KvTest
