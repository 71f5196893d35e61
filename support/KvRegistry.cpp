/*
 * A registry key that starts as a predefined root, picked by index, and walks down by opening
 * subkeys relative to the current key. Open, QueryValue and Close repeat their call while the
 * virtual OnError answers RegistryRetry. The base class answers RegistryFail, so without an
 * override each call fails at once. The key's path is kept as text, such as HKLM\Software, to hand
 * to OnError.
 */
#include "KvRegistry.h"

namespace KvBase
{
namespace
{

struct RegistryRootEntry
{
    HKEY key;
    const wchar_t* name;
};

// Indexed by RegistryRoot. Entry 0 has no key, so Open and QueryValue on such a key return
// kInvalidArgument.
const RegistryRootEntry kRegistryRoots[] = {
    {nullptr, L"NONE"},           {HKEY_CLASSES_ROOT, L"HKCR"},
    {HKEY_CURRENT_USER, L"HKCU"}, {HKEY_LOCAL_MACHINE, L"HKLM"},
    {HKEY_USERS, L"HKU"},         {HKEY_CURRENT_CONFIG, L"HKCC"},
    {HKEY_DYN_DATA, L"HKDD"},
};

constexpr uint32_t kInvalidArgument = 0x80070057; // E_INVALIDARG

} // namespace

CRegistryKey::CRegistryKey(int rootIndex)
{
    // An index outside the table leaves m_key null and the name empty.
    if (rootIndex >= 0 && rootIndex < static_cast<int>(std::size(kRegistryRoots)))
    {
        m_key = kRegistryRoots[rootIndex].key;
        m_name = kRegistryRoots[rootIndex].name;
    }
}

CRegistryKey::~CRegistryKey()
{
    Close();
}

uint32_t CRegistryKey::Open(const wchar_t* subKey, bool create, REGSAM access)
{
    if (!m_key || !subKey)
        return kInvalidArgument;
    // From HKLM with subKey Software\Test the name becomes HKLM\Software\Test; it replaces m_name
    // only on success.
    std::wstring fullName = m_name + L"\\" + subKey;
    HKEY opened = nullptr;
    LSTATUS result;
    do
    {
        if (create)
        {
            DWORD disposition = 0;
            result = RegCreateKeyExW(m_key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                     &opened, &disposition);
        }
        else
            result = RegOpenKeyExW(m_key, subKey, 0, access, &opened);
    } while (result != ERROR_SUCCESS &&
             OnError(static_cast<uint32_t>(result), create ? RegCreateOperation : RegOpenOperation,
                     fullName) == RegistryRetry);
    if (result != ERROR_SUCCESS)
        return static_cast<uint32_t>(result);
    // The new key replaces the current one, so each successful Open goes one level deeper.
    RegCloseKey(m_key);
    m_key = opened;
    m_name = std::move(fullName);
    return ERROR_SUCCESS;
}

uint32_t CRegistryKey::QueryValue(const wchar_t* valueName, RegistryValue& out)
{
    if (!m_key || !valueName)
        return kInvalidArgument;
    std::wstring diagnosticName = m_name + L"\"" + valueName + L"\"";
    LSTATUS result;
    do
    {
        out.data.clear();
        out.name = valueName;
        out.type = 0;
        DWORD type = 0;
        DWORD size = 0;
        result = RegQueryValueExW(m_key, valueName, nullptr, &type, nullptr, &size);
        // The first call asks only for the size. A value with no data succeeds and leaves data
        // empty.
        if (result == ERROR_SUCCESS && size > 0)
        {
            out.data.resize(size);
            result = RegQueryValueExW(m_key, valueName, nullptr, &type, out.data.data(), &size);
            // Shrinks to the size the second call reports, which can be smaller than the first.
            out.data.resize(size);
        }
        // type is set only on success, so a failed read leaves it 0.
        if (result == ERROR_SUCCESS)
            out.type = type;
    } while (result != ERROR_SUCCESS &&
             OnError(static_cast<uint32_t>(result), RegQueryOperation, diagnosticName) == RegistryRetry);
    return static_cast<uint32_t>(result);
}

uint32_t CRegistryKey::ReadString(const wchar_t* valueName, std::wstring& out, std::wstring defaultValue)
{
    RegistryValue record;
    uint32_t result = QueryValue(valueName, record);
    bool isText = record.type == REG_SZ || record.type == REG_EXPAND_SZ;
    // A failed read, a non-text value or empty data gives the default, and the failing code is
    // still returned.
    if (result == ERROR_SUCCESS && isText && !record.data.empty())
    {
        auto text = reinterpret_cast<const wchar_t*>(record.data.data());
        size_t units = record.data.size() / sizeof(wchar_t);
        size_t length = 0;
        // The text stops at the first NUL or at the end of the data, so a value stored without a
        // terminator is read whole; an odd trailing byte is dropped.
        while (length < units && text[length] != L'\0')
            ++length;
        out.assign(text, length);
    }
    else
        out = std::move(defaultValue);
    return result;
}

void CRegistryKey::Close()
{
    // When OnError answers RegistryRetry, RegCloseKey runs again. Success or any other answer
    // clears m_key and ends the loop.
    while (m_key)
    {
        LSTATUS result = RegCloseKey(m_key);
        if (result != ERROR_SUCCESS &&
            OnError(static_cast<uint32_t>(result), RegCloseOperation, m_name) == RegistryRetry)
            continue;
        m_key = nullptr;
    }
}

const std::wstring& CRegistryKey::Name() const
{
    return m_name;
}

HKEY CRegistryKey::Handle() const
{
    return m_key;
}

int CRegistryKey::OnError(uint32_t /*error*/, int /*operation*/, std::wstring /*keyName*/)
{
    return RegistryFail;
}

} // namespace KvBase
