#include "SandboxTestSupport.h"

#include <atomic>
#include <regex>
#include <stdexcept>

namespace KvSandboxTest
{

std::wstring ExecutableDir()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text = path;
    return text.substr(0, text.find_last_of(L'\\'));
}

std::wstring DoublesDir()
{
    return ExecutableDir() + L"\\sandbox-doubles";
}

std::string ReadFileBytes(const std::wstring& path)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot restore a file");
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// ---------------------------------------------------------------- registry

CScopedRegistryValue::CScopedRegistryValue(std::wstring keyPath, std::wstring valueName)
    : m_keyPath(std::move(keyPath)), m_valueName(std::move(valueName))
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    if (RegQueryValueExW(key, m_valueName.c_str(), nullptr, &m_type, nullptr, &size) == ERROR_SUCCESS)
    {
        m_data.resize(size);
        m_existed = RegQueryValueExW(key, m_valueName.c_str(), nullptr, &m_type, m_data.data(), &size) ==
                    ERROR_SUCCESS;
        m_data.resize(size);
    }
    RegCloseKey(key);
}

CScopedRegistryValue::~CScopedRegistryValue()
{
    if (m_createdKey)
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_createdKey->c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_createdKey->c_str());
        return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    {
        if (!m_existed)
            return;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr);
    }
    if (m_existed)
        RegSetValueExW(key, m_valueName.c_str(), 0, m_type, m_data.data(), static_cast<DWORD>(m_data.size()));
    else
        RegDeleteValueW(key, m_valueName.c_str());
    RegCloseKey(key);
}

void CScopedRegistryValue::EnsureKey()
{
    // Remember the outermost missing level so the whole new branch goes afterwards.
    if (!m_createdKey)
    {
        size_t end = 0;
        while (end != std::wstring::npos)
        {
            end = m_keyPath.find(L'\\', end + 1);
            const std::wstring level = m_keyPath.substr(0, end);
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, level.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            {
                m_createdKey = level;
                break;
            }
            RegCloseKey(key);
        }
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create a registry key");
    RegCloseKey(key);
}

void CScopedRegistryValue::Set(DWORD type, const void* data, DWORD size)
{
    EnsureKey();
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), 0, KEY_SET_VALUE, &key);
    const LSTATUS status =
        RegSetValueExW(key, m_valueName.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("cannot set a registry value");
}

void CScopedRegistryValue::SetString(const std::wstring& text)
{
    Set(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void CScopedRegistryValue::SetDword(DWORD value)
{
    Set(REG_DWORD, &value, sizeof(value));
}

void CScopedRegistryValue::Delete()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, m_valueName.c_str());
    RegCloseKey(key);
}

void CScopedRegistryValue::DeleteKey()
{
    if (!m_createdKey)
    {
        Delete();
        return;
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_createdKey->c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_createdKey->c_str());
}

// ---------------------------------------------------------------- environment

CScopedEnvironment::CScopedEnvironment(std::wstring name) : m_name(std::move(name))
{
    const DWORD size = GetEnvironmentVariableW(m_name.c_str(), nullptr, 0);
    if (size == 0)
        return;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(m_name.c_str(), value.data(), size));
    m_old = value;
}

CScopedEnvironment::~CScopedEnvironment()
{
    SetEnvironmentVariableW(m_name.c_str(), m_old ? m_old->c_str() : nullptr);
}

void CScopedEnvironment::Set(const std::wstring& value)
{
    SetEnvironmentVariableW(m_name.c_str(), value.c_str());
}

void CScopedEnvironment::Clear()
{
    SetEnvironmentVariableW(m_name.c_str(), nullptr);
}

std::wstring CScopedEnvironment::Get() const
{
    const DWORD size = GetEnvironmentVariableW(m_name.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(m_name.c_str(), value.data(), size));
    return value;
}

// ---------------------------------------------------------------- folders

CTempFolder::CTempFolder()
{
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + L"kvsandbox-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(counter++);
    if (!CreateDirectoryW(m_path.c_str(), nullptr))
        throw std::runtime_error("cannot create a temporary folder");
}

CTempFolder::~CTempFolder()
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((m_path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
            DeleteFileW((m_path + L"\\" + found.cFileName).c_str());
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(m_path.c_str());
}

std::wstring CTempFolder::CopyIn(const std::wstring& source, const std::wstring& fileName) const
{
    const std::wstring name = fileName.empty() ? source.substr(source.find_last_of(L'\\') + 1) : fileName;
    const std::wstring target = m_path + L"\\" + name;
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
        throw std::runtime_error("cannot copy a file into a temporary folder");
    return target;
}

std::wstring DoublePath(const wchar_t* library, Variant variant)
{
    return DoublesDir() + (variant == Variant::Full ? L"\\full\\" : L"\\noexport\\") + library;
}

CSuiteLibraries::CSuiteLibraries() : m_cookie(AddDllDirectory(m_folder.Path().c_str()))
{
    if (!m_cookie)
        throw std::runtime_error("AddDllDirectory failed");
}

CSuiteLibraries::~CSuiteLibraries()
{
    RemoveDllDirectory(m_cookie);
}

void CSuiteLibraries::Place(const wchar_t* library, Variant variant)
{
    m_folder.CopyIn(DoublePath(library, variant));
}

// ---------------------------------------------------------------- check log

static const std::wstring kLogFolders[] = {L"C:\\ProgramData\\Brellin", L"C:\\ProgramData\\Brellin\\Sandbox"};
static const std::wstring kLogFile = L"C:\\ProgramData\\Brellin\\Sandbox\\Veskerapi.txt";
static const std::wstring kAsideFolder = L"C:\\ProgramData\\Brellin\\Sandbox.kvtest-aside";

CCheckLogFile::CCheckLogFile(Folder folder)
{
    if (folder == Folder::Present)
    {
        for (const std::wstring& level : kLogFolders)
            if (!FolderExists(level))
            {
                CreateDirectoryW(level.c_str(), nullptr);
                m_createdFolders.push_back(level);
            }
        if (FileExists(kLogFile))
            m_oldContent = ReadFileBytes(kLogFile);
        return;
    }
    if (FolderExists(kLogFolders[1]))
    {
        if (!MoveFileW(kLogFolders[1].c_str(), kAsideFolder.c_str()))
            throw std::runtime_error("cannot set the check log folder aside");
        m_setAside = kAsideFolder;
    }
}

CCheckLogFile::~CCheckLogFile()
{
    if (m_setAside)
    {
        MoveFileW(m_setAside->c_str(), kLogFolders[1].c_str());
        return;
    }
    if (m_oldContent)
        WriteFileBytes(kLogFile, *m_oldContent);
    else
        DeleteFileW(kLogFile.c_str());
    for (auto level = m_createdFolders.rbegin(); level != m_createdFolders.rend(); ++level)
        RemoveDirectoryW(level->c_str());
}

std::string CCheckLogFile::NewBytes() const
{
    const std::string bytes = ReadFileBytes(kLogFile);
    const size_t old = m_oldContent ? m_oldContent->size() : 0;
    return bytes.size() > old ? bytes.substr(old) : std::string();
}

bool CCheckLogFile::Untouched() const
{
    if (!FileExists(kLogFile))
        return !m_oldContent;
    return m_oldContent && ReadFileBytes(kLogFile) == *m_oldContent;
}

std::vector<std::string> CCheckLogFile::NewLines() const
{
    std::vector<std::string> lines;
    const std::string bytes = NewBytes();
    size_t start = 0;
    while (start < bytes.size())
    {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
        {
            lines.push_back(bytes.substr(start) + "<partial>");
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::optional<std::string> StripTimeStamp(const std::string& line)
{
    static const std::regex stamp(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}): )");
    std::smatch match;
    if (!std::regex_search(line, match, stamp))
        return std::nullopt;
    return line.substr(match.length(0));
}

// ---------------------------------------------------------------- processes

namespace
{

struct CPipe
{
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    CPipe()
    {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        if (!CreatePipe(&read, &write, &inherit, 0))
            throw std::runtime_error("CreatePipe failed");
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    }
    ~CPipe()
    {
        CloseWriteEnd();
        CloseHandle(read);
    }
    void CloseWriteEnd()
    {
        if (write)
            CloseHandle(write);
        write = nullptr;
    }
    std::string ReadAll() const
    {
        std::string bytes;
        char chunk[4096];
        DWORD count = 0;
        while (ReadFile(read, chunk, sizeof(chunk), &count, nullptr) && count > 0)
            bytes.append(chunk, count);
        return bytes;
    }
};

} // namespace

// The programs run here write a few hundred bytes at most, well inside a pipe's
// buffer, so reading one pipe after the other cannot block the child.
ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& currentDir)
{
    CPipe out;
    CPipe err;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    PROCESS_INFORMATION process{};
    std::wstring mutableLine = commandLine;
    if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        currentDir.empty() ? nullptr : currentDir.c_str(), &startup, &process))
        throw std::runtime_error("CreateProcessW failed");
    out.CloseWriteEnd();
    err.CloseWriteEnd();
    ProcessResult result;
    result.output = out.ReadAll();
    result.errors = err.ReadAll();
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return result;
}

std::wstring Utf8ToWide(const std::string& text)
{
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

// ---------------------------------------------------------------- Windows version

static const wchar_t kVersionKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
static const wchar_t kEditionKey[] = L"System\\CurrentControlSet\\Control\\ProductOptions";

CScopedWindowsVersion::CScopedWindowsVersion(const wchar_t* version, const wchar_t* build,
                                             const wchar_t* productType)
    : m_version(kVersionKey, L"CurrentVersion"), m_buildNumber(kVersionKey, L"CurrentBuildNumber"),
      m_build(kVersionKey, L"CurrentBuild"), m_productType(kEditionKey, L"ProductType")
{
    m_version.SetString(version);
    m_buildNumber.SetString(build);
    m_build.SetString(build);
    m_productType.SetString(productType);
}

} // namespace KvSandboxTest
