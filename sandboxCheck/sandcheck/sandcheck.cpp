// sandcheck.exe: runs the sandbox compatibility check the way a suite component does
// (Veskerapi.dll loaded by name) and prints the result code with its description.
#include "KvHandle.h"
#include "SandcheckCli.h"
#include "Veskerapi.h"

#include <windows.h>
#include <span>
#include <string>

namespace
{

// To a console as UTF-16; to a pipe or file as UTF-8, so redirected output keeps the
// Cyrillic and Spanish letters.
void Print(HANDLE out, const std::wstring& text)
{
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode))
    {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

template <class Function> Function FindExport(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring Describe(SandErrorDescriptionFn describe, DWORD code, WORD language)
{
    wchar_t text[128] = {};
    if (describe(code, text, static_cast<DWORD>(sizeof(text) / sizeof(text[0])), language) != ERROR_SUCCESS)
        return {};
    return text;
}

int Run(const Sandcheck::Options& options)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const KvBase::CModuleHandle library(LoadLibraryW(L"Veskerapi.dll"));
    if (!library)
    {
        Print(err,
              L"sandcheck: cannot load Veskerapi.dll (error " + std::to_wstring(GetLastError()) + L")\r\n");
        return Sandcheck::kUsageOrLoadError;
    }
    auto check = FindExport<SandCheckSystemFn>(library.Get(), "SandCheckSystem");
    auto describe = FindExport<SandErrorDescriptionFn>(library.Get(), "SandErrorDescription");
    if (!check || !describe)
    {
        Print(err, L"sandcheck: Veskerapi.dll lacks SandCheckSystem or SandErrorDescription\r\n");
        return Sandcheck::kUsageOrLoadError;
    }
    const DWORD code = check();
    Print(out, Sandcheck::ComposeReport(code, Describe(describe, code, options.language)));
    return Sandcheck::ExitCodeFor(code);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Administrators run this from anywhere: Veskerapi.dll (and what it loads) comes from
    // this program's folder or System32, never from the current directory or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    const std::span<const wchar_t* const> arguments(argv + 1, static_cast<size_t>(argc > 0 ? argc - 1 : 0));
    const std::optional<Sandcheck::Options> options = Sandcheck::ParseArguments(arguments);
    if (!options)
    {
        Print(GetStdHandle(STD_ERROR_HANDLE), Sandcheck::UsageText());
        return Sandcheck::kUsageOrLoadError;
    }
    return Run(*options);
}
