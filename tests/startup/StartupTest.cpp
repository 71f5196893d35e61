// What a start of the real KvTrayNotify.exe loads. Every start but the first only
// hands its command over, so it must map nothing of the user interface, COM or
// the shell; the running instance loads those at their first call.
#include "KvHandle.h"
#include "NotifierValues.h"
#include "ProcessStart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

std::wstring BesideTest(const wchar_t* fileName)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + fileName;
}

std::string LowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

std::wstring FileNameOf(std::wstring path)
{
    path = path.substr(path.find_last_of(L"\\/") + 1);
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(std::towlower(c));
    return path;
}

class CPeFile
{
  public:
    explicit CPeFile(const std::wstring& path)
    {
        std::ifstream file(path.c_str(), std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // The DLL names of the import table: what the loader maps before the program
    // runs. (Libraries loaded at their first call are not listed there.)
    std::set<std::string> Imports() const
    {
        std::set<std::string> names;
        const IMAGE_NT_HEADERS64* nt = Headers();
        if (!nt)
            return names;
        const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* entry = At<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress); entry && entry->Name; ++entry)
            names.insert(LowerCase(At<char>(entry->Name)));
        return names;
    }

  private:
    const IMAGE_NT_HEADERS64* Headers() const
    {
        if (m_bytes.size() < sizeof(IMAGE_DOS_HEADER))
            return nullptr;
        auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m_bytes.data());
        return reinterpret_cast<const IMAGE_NT_HEADERS64*>(m_bytes.data() + dos->e_lfanew);
    }

    // The file data at a relative virtual address, or null.
    template <typename T> const T* At(DWORD rva) const
    {
        const IMAGE_NT_HEADERS64* nt = Headers();
        if (!nt || rva == 0)
            return nullptr;
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        {
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->SizeOfRawData)
                return reinterpret_cast<const T*>(m_bytes.data() + section->PointerToRawData +
                                                  (rva - section->VirtualAddress));
        }
        return nullptr;
    }

    std::vector<char> m_bytes;
};

// The running instance: the real notifier, started for the test and ended by it.
class CRunningInstance
{
  public:
    CRunningInstance()
    {
        std::wstring exe = BesideTest(L"KvTrayNotify.exe");
        std::wstring commandLine = L"\"" + exe + L"\" /install /locale:en-US";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!KvTest::StartProcess(exe.c_str(), commandLine, FALSE, 0, nullptr, startup, m_started))
            return;
        for (int wait = 0; wait < 500 && !m_window; ++wait)
        {
            for (HWND window = FindWindowExW(nullptr, nullptr, kMainWindowClass, nullptr);
                 window && !m_window; window = FindWindowExW(nullptr, window, kMainWindowClass, nullptr))
            {
                DWORD processId = 0;
                GetWindowThreadProcessId(window, &processId);
                if (processId == m_started.processId)
                    m_window = window;
            }
            if (!m_window)
                Sleep(20);
        }
    }
    ~CRunningInstance()
    {
        if (!m_started.process)
            return;
        if (m_window)
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(m_started.process.Get(), 10000) != WAIT_OBJECT_0)
            TerminateProcess(m_started.process.Get(), 1);
    }
    CRunningInstance(const CRunningInstance&) = delete;
    CRunningInstance& operator=(const CRunningInstance&) = delete;

    HWND Window() const { return m_window; }
    bool Running() const
    {
        return m_started.process && WaitForSingleObject(m_started.process.Get(), 0) == WAIT_TIMEOUT;
    }

  private:
    KvTest::CStartedProcess m_started;
    HWND m_window = nullptr;
};

// The debugger owns the file handle a load event brings (null when there is none).
std::wstring DllName(HANDLE process, const LOAD_DLL_DEBUG_INFO& load)
{
    if (const KvBase::CKernelHandle file{load.hFile})
    {
        wchar_t path[MAX_PATH] = {};
        DWORD length = GetFinalPathNameByHandleW(file.Get(), path, MAX_PATH, 0);
        if (length > 0 && length < MAX_PATH)
            return FileNameOf(path);
    }
    // Otherwise the loader may have left a pointer to the name in the process.
    void* remoteName = nullptr;
    SIZE_T read = 0;
    if (!load.lpImageName ||
        !ReadProcessMemory(process, load.lpImageName, &remoteName, sizeof(remoteName), &read) || !remoteName)
        return L"?";
    wchar_t name[MAX_PATH] = {};
    if (load.fUnicode)
        ReadProcessMemory(process, remoteName, name, sizeof(name) - sizeof(wchar_t), &read);
    else
    {
        char narrow[MAX_PATH] = {};
        ReadProcessMemory(process, remoteName, narrow, sizeof(narrow) - 1, &read);
        MultiByteToWideChar(CP_ACP, 0, narrow, -1, name, MAX_PATH);
    }
    return FileNameOf(name);
}

// Runs the notifier under the debugging interface and lists every library its
// process maps, in load order; the exit code comes back through `exitCode`.
std::vector<std::wstring> LibrariesLoadedBy(const std::wstring& arguments, DWORD& exitCode)
{
    std::wstring exe = BesideTest(L"KvTrayNotify.exe");
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    KvTest::CStartedProcess debuggee;
    std::vector<std::wstring> libraries;
    if (!KvTest::StartProcess(exe.c_str(), commandLine, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, startup,
                              debuggee))
        return libraries;
    DebugSetProcessKillOnExit(TRUE);
    for (bool running = true; running;)
    {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 20000))
            break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode)
        {
        case CREATE_PROCESS_DEBUG_EVENT: {
            // The executable's file comes with the event for the debugger to close; not needed here.
            const KvBase::CKernelHandle image(event.u.CreateProcessInfo.hFile);
            break;
        }
        case LOAD_DLL_DEBUG_EVENT:
            libraries.push_back(DllName(debuggee.process.Get(), event.u.LoadDll));
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = event.u.ExitProcess.dwExitCode;
            running = false;
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    WaitForSingleObject(debuggee.process.Get(), 5000);
    return libraries;
}

// The user-interface, COM and shell libraries, and what they bring with them.
const wchar_t* const kNotAtHandOver[] = {L"comctl32.dll", L"ole32.dll",    L"oleaut32.dll", L"shell32.dll",
                                         L"shlwapi.dll",  L"shcore.dll",   L"combase.dll",  L"rpcrt4.dll",
                                         L"msimg32.dll",  L"wtsapi32.dll", L"uxtheme.dll",  L"userenv.dll"};

} // namespace

TEST(Startup, OnlyKernelUserAndRegistryLibrariesAreImportedAtStart)
{
    const std::set<std::string> imports = CPeFile(BesideTest(L"KvTrayNotify.exe")).Imports();
    ASSERT_FALSE(imports.empty());
    // ntdll is mapped into every process before any of its code runs: importing from it
    // loads nothing.
    const std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "gdi32.dll",
                                           "advapi32.dll", "msvcrt.dll", "ntdll.dll"};
    for (const std::string& dll : imports)
        EXPECT_TRUE(allowed.count(dll)) << dll << " is loaded at every start";
}

TEST(Startup, HandOverMapsNoUserInterfaceComOrShellLibrary)
{
    CRunningInstance running;
    ASSERT_NE(running.Window(), nullptr);
    DWORD exitCode = 1;
    const std::vector<std::wstring> libraries = LibrariesLoadedBy(L"/postinstall /timeout:16", exitCode);
    ASSERT_FALSE(libraries.empty());
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(running.Running()) << "the hand-over ended the running instance";

    std::wstring list;
    for (const std::wstring& library : libraries)
        list += L" " + library;
    std::printf("libraries of a hand-over:%ls\n", list.c_str());
    for (const wchar_t* library : kNotAtHandOver)
        EXPECT_EQ(std::count(libraries.begin(), libraries.end(), library), 0) << library << " in" << list;
}
