// Scoped changes to the Wine prefix (registry values, files, environment, DLL folders)
// that the sandbox tests make, each undone when its object goes away, and a runner
// for child processes.
#pragma once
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

// A registry value under HKLM, restored (or deleted) afterwards; key levels it had to
// create are deleted again.
class CScopedRegistryValue
{
  public:
    CScopedRegistryValue(std::wstring keyPath, std::wstring valueName);
    ~CScopedRegistryValue();
    CScopedRegistryValue(const CScopedRegistryValue&) = delete;
    CScopedRegistryValue& operator=(const CScopedRegistryValue&) = delete;

    void Set(DWORD type, const void* data, DWORD size);
    void SetString(const std::wstring& text);
    void SetDword(DWORD value);
    void Delete();
    // Removes the value's whole key (when this object created it) or just the value.
    void DeleteKey();

  private:
    void EnsureKey();

    std::wstring m_keyPath;
    std::wstring m_valueName;
    std::optional<std::wstring> m_createdKey; // first key level that did not exist
    bool m_existed = false;
    DWORD m_type = 0;
    std::vector<BYTE> m_data;
};

// An environment variable of this process (children inherit it), restored afterwards.
class CScopedEnvironment
{
  public:
    explicit CScopedEnvironment(std::wstring name);
    ~CScopedEnvironment();
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;
    void Set(const std::wstring& value);
    void Clear();
    std::wstring Get() const;

  private:
    std::wstring m_name;
    std::optional<std::wstring> m_old;
};

// A fresh folder under %TEMP%, deleted with its files afterwards.
class CTempFolder
{
  public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    const std::wstring& Path() const { return m_path; }
    std::wstring CopyIn(const std::wstring& source, const std::wstring& fileName = {}) const;

  private:
    std::wstring m_path;
};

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

struct ProcessResult
{
    DWORD exitCode = 0xFFFFFFFF;
    std::string output; // stdout, as bytes
    std::string errors; // stderr, as bytes
};
ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& currentDir = {});

std::wstring Utf8ToWide(const std::string& text);

// Windows version and edition as Wine reports them to processes started afterwards.
class CScopedWindowsVersion
{
  public:
    CScopedWindowsVersion(const wchar_t* version, const wchar_t* build, const wchar_t* productType);

  private:
    CScopedRegistryValue m_version;
    CScopedRegistryValue m_buildNumber;
    CScopedRegistryValue m_build;
    CScopedRegistryValue m_productType;
};

} // namespace KvSandboxTest
