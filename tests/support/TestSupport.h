// Helpers of the KvBase tests: registry values written by path, and whole-file
// writes; the scopes and readers they use come from tests/common.
#pragma once
#include "KvHandle.h"
#include "Lines.h"
#include "RegistryScope.h"
#include "TempFolder.h"

#include <windows.h>
#include <gtest/gtest.h>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace KvTest
{

inline std::wstring SubPath(const std::wstring& key, const wchar_t* sub)
{
    return sub && *sub ? key + L"\\" + sub : key;
}

// Keys are written and read in the 64-bit registry view, where the product reads its own
// values and CRegistryScope keeps its copies, in the x86 build of the tests as well.
constexpr REGSAM kTestView = KEY_WOW64_64KEY;

inline void SetRaw(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | kTestView, nullptr, &handle, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(handle);
}

// Stores exactly `size` bytes. The platform adds a terminator to a string value when the unit
// after the data is NUL in memory, so the data is copied in front of a unit that is not, and the
// stored size is checked.
inline void SetExact(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    std::vector<BYTE> source(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    source.insert(source.end(), {'x', 0, 'x', 0});
    SetRaw(key, name, type, source.data(), size);
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | kTestView, &handle));
    DWORD stored = 0;
    const LSTATUS status = RegQueryValueExW(handle, name, nullptr, nullptr, nullptr, &stored);
    RegCloseKey(handle);
    ASSERT_EQ(ERROR_SUCCESS, status);
    ASSERT_EQ(size, stored) << "the value was not stored as given";
}

inline void SetDword(const std::wstring& key, const wchar_t* name, uint32_t value)
{
    SetRaw(key, name, REG_DWORD, &value, sizeof value);
}

inline void SetString(const std::wstring& key, const wchar_t* name, const std::wstring& value,
                      DWORD type = REG_SZ)
{
    SetRaw(key, name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

inline void CreateKey(const std::wstring& key)
{
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | kTestView, nullptr, &handle, nullptr));
    RegCloseKey(handle);
}

inline bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void WriteWholeFile(const std::wstring& path, const std::string& content)
{
    const KvBase::CFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

} // namespace KvTest
