// A test run that is killed half-way: it changes the registry through a scope and
// dies before the scope can put anything back.
//
//   killed_run.exe key PATH            EnableMask 2, ParamsMask 1 and a subkey Added
//   killed_run.exe empty PATH          the same on a key emptied for the run
//   killed_run.exe value PATH NAME     the value NAME set to 5
#include "RegistryScope.h"

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const std::wstring mode = argv[1];
    const std::wstring path = argv[2];
    if (mode == L"value" && argc > 3)
    {
        KvTest::CRegistryScope scope(path, std::wstring(argv[3]));
        scope.SetDword(5u);
        TerminateProcess(GetCurrentProcess(), 9);
    }
    KvTest::CRegistryScope scope(path, mode == L"empty" ? KvTest::CRegistryScope::Start::Empty
                                                        : KvTest::CRegistryScope::Start::AsFound);
    scope.SetDword(L"EnableMask", 2);
    scope.SetDword(L"ParamsMask", 1);
    HKEY added = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, (path + L"\\Added").c_str(), 0, nullptr, 0, KEY_WRITE | scope.View(),
                    nullptr, &added, nullptr);
    RegCloseKey(added);
    TerminateProcess(GetCurrentProcess(), 9);
    return 0;
}
