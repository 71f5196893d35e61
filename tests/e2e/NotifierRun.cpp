/*
 * Starts the notifier as a child process and reads back its trace logs for end-to-end tests.
 * CNotifierRun launches the executable found beside the test binary, and when destroyed it posts
 * WM_CLOSE to a still-running child's own window, terminating the child if it has not exited after
 * five seconds. CTraceCapture points the trace registry key at a fresh temp folder with every
 * level enabled, then reads each named log as CP1251 text split into CRLF lines. On destruction it
 * removes its values and log files. EnsureNoNotifier closes running notifier windows before a test
 * starts.
 */
#include "RegistryPaths.h"
#include "NotifierRun.h"

#include "KvHandle.h"
#include "Lines.h"
#include "Probe.h"

#include <algorithm>
#include <string_view>

namespace KvE2e
{

namespace
{

constexpr const wchar_t* kTraceKey = KvBase::kTraceKeyPath;
constexpr DWORD kAllLevels = 0xFFFFFFFF;
// This is the only bit FreshLogEachRun clears from ParamsMask; the other bits of
// kFileAppendWithIds stay set.
constexpr DWORD kKeepAcrossStarts = 0x0100;
constexpr DWORD kFileAppendWithIds =
    0x0001 | kKeepAcrossStarts | 0x0800; // file, keep across starts, process:thread

std::wstring FreshFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id plus the tick count keep folders of separate runs apart, and the trailing
    // backslash lets callers append file names directly.
    std::wstring folder = std::wstring(temp) + L"kv-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount64()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// The header each run starts its own log with (the trace's tests check it).
bool IsRunHeader(const std::wstring& line)
{
    const std::string_view start = KvTest::kRunHeaderStart;
    // Widening each narrow byte as unsigned keeps bytes above 0x7F from turning negative before
    // they are compared with the wide line.
    return line.size() >= start.size() &&
           std::equal(start.begin(), start.end(), line.begin(), [](char a, wchar_t b) {
               return static_cast<wchar_t>(static_cast<unsigned char>(a)) == b;
           });
}

std::wstring ReadCp1251File(const std::wstring& path)
{
    const KvBase::CFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return {};
    std::string bytes(GetFileSize(file.Get(), nullptr), '\0');
    DWORD read = 0;
    ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    // Shrinks to the bytes actually read, so a failed read leaves an empty string.
    bytes.resize(read);
    std::wstring text(bytes.size(), L'\0');
    // One wide character per byte is enough for a single-byte code page, and a failed conversion
    // returns 0, which yields empty text.
    text.resize(MultiByteToWideChar(1251, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                    static_cast<int>(text.size())));
    return text;
}

} // namespace

std::wstring BesideTest(const wchar_t* fileName)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // With no separator, npos + 1 wraps to 0 and only the bare file name is returned.
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + fileName;
}

CNotifierRun::CNotifierRun(const std::wstring& arguments)
    : CNotifierRun(BesideTest(L"KvTrayNotify.exe"), arguments)
{
}

CNotifierRun::CNotifierRun(const std::wstring& exe, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    KvTest::StartProcess(exe.c_str(), commandLine, FALSE, 0, nullptr, startup, m_started);
}

CNotifierRun::~CNotifierRun()
{
    if (Running())
    {
        HWND window = KvProbe::FindNotifier();
        // Only this child's own window gets WM_CLOSE, so another notifier instance is left
        // running.
        if (window && KvProbe::ProcessOf(window) == m_started.processId)
            PostMessageW(window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(Process(), 5000) != WAIT_OBJECT_0)
            TerminateProcess(Process(), 1);
    }
}

std::optional<DWORD> CNotifierRun::WaitForExit(DWORD timeoutMs)
{
    return Started() ? KvProbe::WaitForExit(Process(), timeoutMs) : std::nullopt;
}

bool CNotifierRun::Running() const
{
    return Started() && WaitForSingleObject(Process(), 0) == WAIT_TIMEOUT;
}

CTraceCapture::CTraceCapture() : m_folder(FreshFolder()), m_traceKey(kTraceKey)
{
    m_traceKey.SetNumber(L"EnableMask", kAllLevels);
    m_traceKey.SetNumber(L"ParamsMask", kFileAppendWithIds);
    m_traceKey.SetText(L"TracePath", m_folder);
}

void CTraceCapture::FreshLogEachRun()
{
    m_traceKey.SetNumber(L"ParamsMask", kFileAppendWithIds & ~kKeepAcrossStarts);
}

CTraceCapture::~CTraceCapture()
{
    // Deletes the values only from a key that existed before the capture, leaving that key's other
    // values in place.
    if (!m_traceKey.Created())
    {
        for (const wchar_t* name : {L"EnableMask", L"ParamsMask", L"TracePath"})
            RegDeleteValueW(m_traceKey.Handle(), name);
    }
    for (const wchar_t* name : {L"KvTrayNotify.log", L"KvInstallLib.log"})
        DeleteFileW((m_folder + name).c_str());
    RemoveDirectoryW(m_folder.c_str());
}

std::vector<std::wstring> CTraceCapture::Lines(const wchar_t* traceName) const
{
    const std::wstring text = ReadCp1251File(m_folder + traceName + L".log");
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        // Drops blank lines, lines made only of asterisks and run headers, so counts see trace
        // entries alone.
        if (!line.empty() && line.find_first_not_of(L'*') != std::wstring::npos && !IsRunHeader(line))
            lines.push_back(line);
        // Adding 2 skips the CRLF; after the last line, start passes the text's size and the loop
        // ends.
        start = end + 2;
    }
    return lines;
}

bool CTraceCapture::Contains(const wchar_t* traceName, const std::wstring& text) const
{
    return Count(traceName, text) > 0;
}

size_t CTraceCapture::Count(const wchar_t* traceName, const std::wstring& text) const
{
    size_t count = 0;
    for (const std::wstring& line : Lines(traceName))
    {
        // A line counts once, however many times the text occurs in it.
        if (line.find(text) != std::wstring::npos)
            ++count;
    }
    return count;
}

void EnsureNoNotifier()
{
    // Makes up to 50 tries 100 ms apart, about five seconds, then returns even if a window is
    // still there.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        HWND window = KvProbe::FindNotifier();
        if (!window)
            return;
        PostMessageW(window, WM_CLOSE, 0, 0);
        Sleep(100);
    }
}

} // namespace KvE2e
