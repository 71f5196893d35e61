/*
 * Keeps one process-wide pointer to the most recently constructed CApplication, which Current
 * returns. The constructor also makes the program's module the resource module, and the destructor
 * clears the pointer only while it still points to itself.
 */
#include "Application.h"
#include "ResourceModule.h"
#include <commctrl.h>

namespace KvFramework
{
namespace
{
CApplication* g_current = nullptr;

// Strips the folder and the last extension: C:\x\Kv.Tray.exe gives Kv.Tray.
std::wstring ExecutableBaseName()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return name;
}
} // namespace

CApplication::CApplication(const wchar_t* name)
    : m_instance(GetModuleHandleW(nullptr)), m_name(name && *name ? name : ExecutableBaseName())
{
    g_current = this;
    SetResourceModule(m_instance);
}

CApplication::~CApplication()
{
    if (g_current == this)
        g_current = nullptr;
}

bool CApplication::InitInstance()
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    return true;
}

CApplication* CApplication::Current()
{
    return g_current;
}

} // namespace KvFramework
