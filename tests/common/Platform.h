// What the tests need to know about the platform they run on.
#pragma once
#include <windows.h>

namespace KvTest
{

// Wine's ntdll exports wine_get_version; Windows' does not.
inline bool RunningUnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace KvTest
