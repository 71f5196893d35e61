// The module whose resources (dialog templates, menus, icons) the framework's windows load.
#pragma once
#include <windows.h>

namespace KvFramework
{

// The program sets its own module at start-up; until then the executable is used.
void SetResourceModule(HINSTANCE module);
HINSTANCE ResourceModule();

} // namespace KvFramework
