// The library's only entry points. Neither lets an exception out: the check guards its
// mode stage itself and the rest of both calls does not throw.
#include "Veskerapi.h"
#include "CompatibilityCheck.h"
#include "ErrorDescriptions.h"

extern "C" DWORD WINAPI SandCheckSystem(void)
{
    return Veskerapi::RunSandCheckSystem();
}

extern "C" DWORD WINAPI SandErrorDescription(DWORD code, LPWSTR buffer, DWORD length, WORD language)
{
    return Veskerapi::DescribeResultCode(code, buffer, length, language);
}
