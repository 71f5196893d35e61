// Helpers of the KvBase tests: registry keys and directories that are removed
// again, and whole-file reads.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace KvTest
{

// A key under HKLM that the test creates and deletes with everything below it.
// The tests run in a prefix of their own: a key found at the start can only be
// left over from a run that was killed, and would decide the test's outcome, so
// it is removed first.
class ScopedRegistryKey
{
  public:
    explicit ScopedRegistryKey(std::wstring path) : m_path(std::move(path)) { Remove(); }
    ~ScopedRegistryKey() { Remove(); }
    ScopedRegistryKey(const ScopedRegistryKey&) = delete;
    ScopedRegistryKey& operator=(const ScopedRegistryKey&) = delete;

    const std::wstring& Path() const { return m_path; }

  private:
    void Remove() const
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_path.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_path.c_str());
    }

    std::wstring m_path;
};

inline std::wstring SubPath(const std::wstring& key, const wchar_t* sub)
{
    return sub && *sub ? key + L"\\" + sub : key;
}

inline void SetRaw(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &handle, nullptr));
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
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle));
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
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &handle, nullptr));
    RegCloseKey(handle);
}

// A fresh directory under the Wine temporary directory, removed with its
// content at the end of the test.
class ScopedDirectory
{
  public:
    ScopedDirectory()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        wchar_t name[64];
        swprintf(name, 64, L"kvbase-%lu-%lu", GetCurrentProcessId(), ++Counter());
        m_path = std::wstring(temp) + name;
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScopedDirectory() { RemoveTree(m_path); }
    ScopedDirectory(const ScopedDirectory&) = delete;
    ScopedDirectory& operator=(const ScopedDirectory&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring File(const wchar_t* name) const { return m_path + L"\\" + name; }

  private:
    static unsigned long& Counter()
    {
        static unsigned long counter = 0;
        return counter;
    }
    static void RemoveTree(const std::wstring& dir)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                std::wstring full = dir + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(full);
                else
                    DeleteFileW(full.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(dir.c_str());
    }

    std::wstring m_path;
};

inline bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string ReadWholeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string content;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        content.append(chunk, got);
    CloseHandle(file);
    return content;
}

inline void WriteWholeFile(const std::wstring& path, const std::string& content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

// Splits at CR LF; the text after the last CR LF (normally empty) is dropped.
inline std::vector<std::string> Lines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(content.substr(start, end - start));
    return lines;
}

} // namespace KvTest
