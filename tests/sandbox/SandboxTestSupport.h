// Scoped changes to the Wine prefix (registry values, files, environment, DLL folders)
// that the sandbox tests make, each undone when its object goes away, and a runner
// for child processes.
#pragma once
#include "ChildProcess.h"
#include "EnvironmentScope.h"
#include "RegistryScope.h"
#include "TempFolder.h"
#include "WindowsVersionScope.h"

#include <windows.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KvSandboxTest
{

std::wstring ExecutableDir();
std::wstring DoublesDir(); // the folder of the "full" and "noexport" substitutes

std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);

// The scopes and the child-process runner every test uses.
using KvTest::CEnvironmentScope;
using KvTest::CRegistryScope;
using KvTest::CTempFolder;
using KvTest::CWindowsVersionScope;
using KvTest::ProcessResult;
using KvTest::RunProcess;

enum class Variant
{
    Full,     // exports the call the check wants
    NoExport, // lacks it
};

// Places substitutes of the suite libraries in a folder of their own that this process
// adds to its DLL search folders (AddDllDirectory), which the check searches.
class CSuiteLibraries
{
  public:
    CSuiteLibraries();
    ~CSuiteLibraries();
    CSuiteLibraries(const CSuiteLibraries&) = delete;
    CSuiteLibraries& operator=(const CSuiteLibraries&) = delete;
    void Place(const wchar_t* library, Variant variant);
    const std::wstring& Folder() const { return m_folder.Path(); }

  private:
    CTempFolder m_folder;
    DLL_DIRECTORY_COOKIE m_cookie = nullptr;
};

std::wstring DoublePath(const wchar_t* library, Variant variant);

// The check log's folder, made present (or absent) for a test, and its file's bytes
// kept and put back afterwards.
class CCheckLogFile
{
  public:
    enum class Folder
    {
        Present,
        Absent,
    };
    explicit CCheckLogFile(Folder folder);
    ~CCheckLogFile();
    CCheckLogFile(const CCheckLogFile&) = delete;
    CCheckLogFile& operator=(const CCheckLogFile&) = delete;

    // Lines (without CR LF) appended since construction; a line without its CR LF end
    // is returned with a "<partial>" mark so a test sees it.
    std::vector<std::string> NewLines() const;
    std::string NewBytes() const;
    // Neither created, removed nor changed since construction.
    bool Untouched() const;

  private:
    std::vector<std::wstring> m_createdFolders; // outermost first
    std::optional<std::wstring> m_setAside;     // an existing folder moved away for Absent
    std::optional<std::string> m_oldContent;
};

// Message and value of a check-log line, the time stamp checked and removed; empty
// when the line does not have the stamp's shape.
std::optional<std::string> StripTimeStamp(const std::string& line);

std::wstring Utf8ToWide(const std::string& text);

} // namespace KvSandboxTest
