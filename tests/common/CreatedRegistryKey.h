// A key under HKEY_LOCAL_MACHINE that a test needs for a while: created with any
// missing parents, and removed again down from the outermost key it had to
// create, so the registry is left as the test found it.
#pragma once
#include <windows.h>
#include <string>

namespace KvTest
{

class CCreatedRegistryKey
{
  public:
    explicit CCreatedRegistryKey(const std::wstring& path)
    {
        std::wstring parent = path;
        while (!parent.empty() && !Exists(parent))
        {
            m_outermostCreated = parent;
            const size_t cut = parent.find_last_of(L'\\');
            parent.resize(cut == std::wstring::npos ? 0 : cut);
        }
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                            nullptr, &m_key, nullptr) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~CCreatedRegistryKey()
    {
        if (m_key)
            RegCloseKey(m_key);
        if (m_outermostCreated.empty())
            return;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_outermostCreated.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_outermostCreated.c_str());
    }
    CCreatedRegistryKey(const CCreatedRegistryKey&) = delete;
    CCreatedRegistryKey& operator=(const CCreatedRegistryKey&) = delete;

    HKEY Handle() const { return m_key; }
    // False when the key existed before: its values are then the test's to remove.
    bool Created() const { return !m_outermostCreated.empty(); }

    void SetNumber(const wchar_t* name, DWORD value) const
    {
        RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    void SetText(const wchar_t* name, const std::wstring& text) const
    {
        RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

  private:
    static bool Exists(const std::wstring& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    HKEY m_key = nullptr;
    std::wstring m_outermostCreated;
};

} // namespace KvTest
