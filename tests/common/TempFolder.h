// A fresh folder under %TEMP%, removed with everything in it when the scope ends.
// Its name carries the process id, so test executables running side by side never
// share one, and it is never one that was there before.
#pragma once
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace KvTest
{

class CTempFolder
{
  public:
    CTempFolder()
    {
        static std::atomic<unsigned> counter{0};
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // Process ids come back, and a folder of an earlier run may still be there (a
        // killed run, or a log written once more at its exit): take the next free name.
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            m_path = std::wstring(temp) + L"kvtest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(counter++);
            if (CreateDirectoryW(m_path.c_str(), nullptr))
                return;
            if (GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~CTempFolder() { RemoveTree(m_path); }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring File(const wchar_t* name) const { return m_path + L"\\" + name; }

    // Copies `source` in (under `fileName`, or its own name); returns the copy's path.
    std::wstring CopyIn(const std::wstring& source, const std::wstring& fileName = {}) const
    {
        const std::wstring name = fileName.empty() ? source.substr(source.find_last_of(L'\\') + 1) : fileName;
        const std::wstring target = m_path + L"\\" + name;
        if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
            throw std::runtime_error("cannot copy a file into a temporary folder");
        return target;
    }

    static void RemoveTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring full = folder + L"\\" + name;
                // A link to a folder is removed, never followed.
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    RemoveTree(full);
                else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryW(full.c_str());
                else
                    DeleteFileW(full.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }

  private:
    std::wstring m_path;
};

} // namespace KvTest
