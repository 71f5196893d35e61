/*
 * Implements the helpers the sandbox tests share: paths next to the test executable, file probes,
 * a DLL folder added to this process's search path, and a guard around the check log.
 * CSuiteLibraries copies substitute libraries into its own temporary folder, which AddDllDirectory
 * registers at construction and RemoveDllDirectory drops at destruction. CCheckLogFile records at
 * construction which log folders it created, which folder it moved aside and what bytes the log
 * held. NewBytes, NewLines and Untouched compare the current file against that record, and the
 * destructor puts the prefix back. StripTimeStamp and Utf8ToWide turn logged bytes into text a
 * test can compare.
 */
#include "SandboxTestSupport.h"

#include "KvHandle.h"
#include "Lines.h"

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
    // Cuts at the last backslash, so a module path like C:\x\t.exe yields C:\x.
    return text.substr(0, text.find_last_of(L'\\'));
}

std::wstring DoublesDir()
{
    return ExecutableDir() + L"\\sandbox-doubles";
}

std::string ReadFileBytes(const std::wstring& path)
{
    const std::string bytes = KvTest::ReadWholeFile(path);
    // ReadWholeFile reports an absent file as the text <missing>, which becomes an empty string
    // here, so an absent file and an empty one look alike and callers check FileExists where that
    // matters.
    return bytes == "<missing>" ? std::string() : bytes;
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES covers a path that does not exist or cannot be queried; a directory
    // at the path does not count as a file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS truncates an existing file, so the restored log holds exactly the saved bytes;
    // share mode 0 keeps other openers out while it is written.
    const KvBase::CFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file)
        throw std::runtime_error("cannot restore a file");
    DWORD written = 0;
    WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring DoublePath(const wchar_t* library, Variant variant)
{
    // Example: KvACApi.dll with Variant::Full gives <exe dir>\sandbox-doubles\full\KvACApi.dll;
    // any other variant picks the noexport folder.
    return DoublesDir() + (variant == Variant::Full ? L"\\full\\" : L"\\noexport\\") + library;
}

// m_folder is declared before m_cookie, so the temporary folder exists before its path is handed
// to AddDllDirectory.
CSuiteLibraries::CSuiteLibraries() : m_cookie(AddDllDirectory(m_folder.Path().c_str()))
{
    if (!m_cookie)
        throw std::runtime_error("AddDllDirectory failed");
}

CSuiteLibraries::~CSuiteLibraries()
{
    // Runs before the member m_folder is destroyed, so the folder leaves the search path before it
    // goes away.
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
        // Creates the parent before the child and records only the folders it made, so the
        // destructor removes those and nothing that existed before.
        for (const std::wstring& level : kLogFolders)
            if (!FolderExists(level))
            {
                CreateDirectoryW(level.c_str(), nullptr);
                m_createdFolders.push_back(level);
            }
        // The saved bytes let the destructor restore the file and let NewBytes skip them; with no
        // file, m_oldContent stays empty and the destructor deletes any log the test produced.
        if (FileExists(kLogFile))
            m_oldContent = ReadFileBytes(kLogFile);
        return;
    }
    // Absent: moving the Sandbox folder aside removes it with all its contents while the Brellin
    // parent stays; the move fails, and the constructor throws, if the aside name already exists.
    if (FolderExists(kLogFolders[1]))
    {
        if (!MoveFileW(kLogFolders[1].c_str(), kAsideFolder.c_str()))
            throw std::runtime_error("cannot set the check log folder aside");
        m_setAside = kAsideFolder;
    }
}

CCheckLogFile::~CCheckLogFile()
{
    // In the Absent case nothing else was recorded, so moving the folder back is the whole undo.
    if (m_setAside)
    {
        MoveFileW(m_setAside->c_str(), kLogFolders[1].c_str());
        return;
    }
    if (m_oldContent)
        WriteFileBytes(kLogFile, *m_oldContent);
    else
        DeleteFileW(kLogFile.c_str());
    // Reverse order removes the Sandbox folder before its parent; RemoveDirectoryW removes only
    // empty folders.
    for (auto level = m_createdFolders.rbegin(); level != m_createdFolders.rend(); ++level)
        RemoveDirectoryW(level->c_str());
}

std::string CCheckLogFile::NewBytes() const
{
    const std::string bytes = ReadFileBytes(kLogFile);
    const size_t old = m_oldContent ? m_oldContent->size() : 0;
    // Treats the log as append-only: with 10 old bytes and 25 now, the last 15 are returned; a
    // file no longer than before yields nothing.
    return bytes.size() > old ? bytes.substr(old) : std::string();
}

bool CCheckLogFile::Untouched() const
{
    // A missing file counts as untouched only if none existed at construction; an existing one
    // must match the saved bytes exactly.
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
        // Example: the bytes a CR LF bc give the lines a and bc<partial>; empty input gives no
        // lines.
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
    // Anchored at the start, so the stamp must open the line; match.length(0) covers the stamp
    // with its trailing colon and space.
    static const std::regex stamp(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}): )");
    std::smatch match;
    if (!std::regex_search(line, match, stamp))
        return std::nullopt;
    return line.substr(match.length(0));
}

std::wstring Utf8ToWide(const std::string& text)
{
    // The first call measures the UTF-16 length and the second fills the buffer; empty input gives
    // zero units and an empty string.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

} // namespace KvSandboxTest
