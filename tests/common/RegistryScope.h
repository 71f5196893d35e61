// What a test changes under HKEY_LOCAL_MACHINE, put back as the test found it.
//
// The test prefix outlives every run, so a run that is killed half-way would leave
// its keys behind for the next run to trip over. Before anything changes, the scope
// keeps a copy of what it found (the whole key, or one value) in the registry itself,
// under HKLM\SOFTWARE\KvTest\Saved, marked with its process; the destructor puts that
// back and drops the copy. A killed run leaves its copies behind, and the next scope
// of any test puts back every copy whose process is gone, newest first: what the
// killed run left is removed and what it found is restored. Scopes may nest, also on
// the same place: each puts back what it found.
//
// A scope works in one registry view: the 64-bit one unless told otherwise, where the
// product's own values are read and where a 64-bit process works anyway, so the x64
// and x86 builds of a test change the same keys. KEY_WOW64_32KEY is the view 32-bit
// programs see under HKLM\SOFTWARE (WOW6432Node). The copies are always kept in the
// 64-bit view, so a run of either architecture puts back what the other left.
#pragma once
#include <windows.h>

#include "KvHandle.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace KvTest
{

class CRegistryScope
{
  public:
    enum class Start
    {
        AsFound, // the test begins with the key as it was found
        Empty,   // the key is removed for the test, and comes back afterwards
    };

    // The whole key `path` (relative to HKLM) with its values and subkeys.
    explicit CRegistryScope(std::wstring path, Start start = Start::AsFound, REGSAM view = kDefaultView)
        : m_path(std::move(path)), m_view(view)
    {
        Begin();
        if (start == Start::Empty)
            RemoveKey();
    }
    // One value of the key `path`; the rest of the key is the test's to keep as it was.
    CRegistryScope(std::wstring path, std::wstring valueName, REGSAM view = kDefaultView)
        : m_path(std::move(path)), m_value(std::move(valueName)), m_view(view)
    {
        Begin();
    }
    ~CRegistryScope() { Restore(m_journal); }
    CRegistryScope(const CRegistryScope&) = delete;
    CRegistryScope& operator=(const CRegistryScope&) = delete;

    const std::wstring& Path() const { return m_path; }
    // KEY_WOW64_64KEY or KEY_WOW64_32KEY: add it to the access of every open of Path().
    REGSAM View() const { return m_view; }
    // The key (or the value) was there when the scope began.
    bool Existed() const { return m_existed; }

    // Writers create the key and any missing parents; they return the registry's status.
    LSTATUS SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) const
    {
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_path.c_str(), 0, nullptr, 0,
                                         KEY_SET_VALUE | m_view, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        status = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
        return status;
    }
    LSTATUS SetDword(const wchar_t* name, DWORD value) const
    {
        return SetRaw(name, REG_DWORD, &value, sizeof(value));
    }
    LSTATUS SetString(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) const
    {
        return SetRaw(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // The value of a one-value scope.
    LSTATUS Set(DWORD type, const void* data, DWORD size) const
    {
        return SetRaw(m_value->c_str(), type, data, size);
    }
    LSTATUS SetDword(DWORD value) const { return SetDword(m_value->c_str(), value); }
    LSTATUS SetString(const std::wstring& text) const { return SetString(m_value->c_str(), text); }
    void Delete() const { RemoveValue(m_value->c_str()); }
    // The value's key goes too when the scope found no key; a key that was there stays.
    void DeleteKey() const
    {
        if (m_keyExisted)
            Delete();
        else
            RemoveKey();
    }
    // Removes the key with everything below it.
    void RemoveKey() const { DeleteTree(m_path, m_view); }
    void RemoveValue(const wchar_t* name) const { DeleteValue(m_path, name, m_view); }

    static constexpr REGSAM kDefaultView = KEY_WOW64_64KEY;

  private:
    static constexpr wchar_t kSaved[] = L"SOFTWARE\\KvTest\\Saved";
    static constexpr REGSAM kJournalView = KEY_WOW64_64KEY;

    // RegDeleteTreeW and RegDeleteKeyValueW take no view: the key is opened in it.
    static void DeleteTree(const std::wstring& path, REGSAM view)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS)
        {
            RegDeleteTreeW(key, nullptr);
            RegCloseKey(key);
        }
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
    }
    static void DeleteValue(const std::wstring& path, const wchar_t* name, REGSAM view)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | view, &key) == ERROR_SUCCESS)
        {
            RegDeleteValueW(key, name);
            RegCloseKey(key);
        }
    }

    // A process is named by its id and its start time: ids are used again.
    static std::wstring ProcessMark(DWORD processId)
    {
        const KvBase::CKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
        if (!process)
            return {};
        FILETIME created{}, exited{}, kernel{}, user{};
        const BOOL known = GetProcessTimes(process.Get(), &created, &exited, &kernel, &user);
        DWORD exitCode = 0;
        const bool running = GetExitCodeProcess(process.Get(), &exitCode) && exitCode == STILL_ACTIVE;
        if (!known || !running)
            return {};
        wchar_t mark[40];
        swprintf(mark, 40, L"%08lX.%08lX%08lX", processId, created.dwHighDateTime, created.dwLowDateTime);
        return mark;
    }

    // Journal entries: "<process mark>.<sequence>", so one process's entries sort in the
    // order they were made.
    static std::wstring NewJournalName()
    {
        static unsigned sequence = 0;
        wchar_t number[16];
        swprintf(number, 16, L".%08X", sequence++);
        return std::wstring(kSaved) + L"\\" + ProcessMark(GetCurrentProcessId()) + number;
    }

    static bool KeyExists(const std::wstring& path, REGSAM view)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // The outermost level of `path` that does not exist; empty when the key exists.
    static std::wstring OutermostMissing(const std::wstring& path, REGSAM view)
    {
        std::wstring missing;
        for (std::wstring level = path; !level.empty() && !KeyExists(level, view);)
        {
            missing = level;
            const size_t cut = level.find_last_of(L'\\');
            level.resize(cut == std::wstring::npos ? 0 : cut);
        }
        return missing;
    }

    static std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name)
    {
        wchar_t text[1024] = {};
        DWORD size = sizeof(text) - sizeof(wchar_t);
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(text);
    }
    static void WriteText(HKEY key, const wchar_t* name, const std::wstring& text)
    {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    struct RawValue
    {
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    static std::optional<RawValue> ReadRaw(HKEY key, const wchar_t* name)
    {
        RawValue raw;
        DWORD size = 0;
        if (RegQueryValueExW(key, name, nullptr, &raw.type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        raw.data.resize(size);
        if (RegQueryValueExW(key, name, nullptr, &raw.type, raw.data.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;
        raw.data.resize(size);
        return raw;
    }

    // Puts back what a journal entry holds and drops the entry; nothing when there is none.
    static void Restore(const std::wstring& journalPath)
    {
        HKEY journal = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, journalPath.c_str(), 0, KEY_READ | kJournalView, &journal) !=
            ERROR_SUCCESS)
            return;
        const std::wstring path = ReadText(journal, L"Path").value_or(L"");
        const std::optional<std::wstring> value = ReadText(journal, L"Value");
        const std::wstring outermost = ReadText(journal, L"Outermost").value_or(L"");
        const REGSAM view = ReadView(journal);
        if (path.empty())
        {
            // Nothing was changed before the entry was complete.
        }
        else if (!outermost.empty())
        {
            DeleteTree(outermost, view);
        }
        else if (!value)
        {
            DeleteTree(path, view);
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                                nullptr, &key, nullptr) == ERROR_SUCCESS)
            {
                RegCopyTreeW(journal, L"Tree", key);
                RegCloseKey(key);
            }
        }
        else if (std::optional<RawValue> saved = ReadRaw(journal, L"Data"))
        {
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                                nullptr, &key, nullptr) == ERROR_SUCCESS)
            {
                RegSetValueExW(key, value->c_str(), 0, saved->type, saved->data.data(),
                               static_cast<DWORD>(saved->data.size()));
                RegCloseKey(key);
            }
        }
        else
        {
            DeleteValue(path, value->c_str(), view);
        }
        RegCloseKey(journal);
        DeleteTree(journalPath, kJournalView);
        // The journal's own parents go when nothing else is kept there.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSaved, kJournalView, 0);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KvTest", kJournalView, 0);
    }

    // The view an entry was made in; entries of older runs, without one, the 64-bit view.
    static REGSAM ReadView(HKEY journal)
    {
        DWORD view = 0;
        DWORD size = sizeof(view);
        if (RegQueryValueExW(journal, L"View", nullptr, nullptr, reinterpret_cast<BYTE*>(&view), &size) !=
                ERROR_SUCCESS ||
            (view != KEY_WOW64_32KEY && view != KEY_WOW64_64KEY))
            return KEY_WOW64_64KEY;
        return view;
    }

    // Puts back, newest first, what runs that are gone left behind.
    static void RestoreWhatDeadRunsLeft()
    {
        HKEY saved = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSaved, 0, KEY_READ | kJournalView, &saved) != ERROR_SUCCESS)
            return;
        std::vector<std::wstring> orphans;
        wchar_t name[256];
        for (DWORD index = 0;; ++index)
        {
            DWORD length = 256;
            if (RegEnumKeyExW(saved, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            const std::wstring entry = name;
            const DWORD owner = wcstoul(entry.c_str(), nullptr, 16);
            const std::wstring mark = ProcessMark(owner);
            if (mark.empty() || entry.compare(0, mark.size(), mark) != 0)
                orphans.push_back(entry);
        }
        RegCloseKey(saved);
        std::sort(orphans.rbegin(), orphans.rend());
        for (const std::wstring& entry : orphans)
            Restore(std::wstring(kSaved) + L"\\" + entry);
    }

    void Begin()
    {
        RestoreWhatDeadRunsLeft();
        m_journal = NewJournalName();
        const std::wstring outermost = OutermostMissing(m_path, m_view);
        HKEY journal = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_journal.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kJournalView,
                        nullptr, &journal, nullptr);
        WriteText(journal, L"Outermost", outermost);
        if (m_value)
            WriteText(journal, L"Value", *m_value);
        const DWORD view = m_view;
        RegSetValueExW(journal, L"View", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&view), sizeof(view));
        m_keyExisted = outermost.empty();
        m_existed = m_keyExisted;
        if (m_existed)
        {
            HKEY key = nullptr;
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_path.c_str(), 0, KEY_READ | m_view, &key);
            if (!m_value)
            {
                HKEY tree = nullptr;
                RegCreateKeyExW(journal, L"Tree", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &tree, nullptr);
                RegCopyTreeW(key, nullptr, tree);
                RegCloseKey(tree);
            }
            else if (std::optional<RawValue> found = ReadRaw(key, m_value->c_str()))
            {
                RegSetValueExW(journal, L"Data", 0, found->type, found->data.data(),
                               static_cast<DWORD>(found->data.size()));
            }
            else
            {
                m_existed = false;
            }
            RegCloseKey(key);
        }
        // Written last: an entry without its path was never complete, and is dropped.
        WriteText(journal, L"Path", m_path);
        RegCloseKey(journal);
    }

    std::wstring m_path;
    std::optional<std::wstring> m_value;
    REGSAM m_view = kDefaultView;
    std::wstring m_journal; // this scope's entry under kSaved
    bool m_keyExisted = false;
    bool m_existed = false;
};

} // namespace KvTest
