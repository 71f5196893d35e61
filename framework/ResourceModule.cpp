/*
 * Holds one module for the process; while it is null, ResourceModule falls back to the executable.
 */
#include "ResourceModule.h"

namespace KvFramework
{
namespace
{
HINSTANCE g_resourceModule = nullptr;
}

void SetResourceModule(HINSTANCE module)
{
    g_resourceModule = module;
}

HINSTANCE ResourceModule()
{
    return g_resourceModule ? g_resourceModule : GetModuleHandleW(nullptr);
}

} // namespace KvFramework
