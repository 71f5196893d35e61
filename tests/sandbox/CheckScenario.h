// Everything one run of the check depends on, set for a test and put back afterwards:
// the LoggerState switch, the log file, the scripts of the suite-library substitutes
// and the folder the check finds them in.
#pragma once
#include "RegistryPaths.h"
#include "SandboxTestSupport.h"
#include "Veskerapi.h"

#include <string>

namespace KvSandboxTest
{

using KvBase::kSandboxKeyPath;

class CCheckScenario
{
  public:
    explicit CCheckScenario(CCheckLogFile::Folder folder = CCheckLogFile::Folder::Present) : log(folder)
    {
        for (CEnvironmentScope* variable : {&mandat, &mandatCalls, &exeQuota, &exeQuotaAsked})
            variable->Clear();
    }

    CRegistryScope loggerState{kSandboxKeyPath, L"LoggerState"};
    CCheckLogFile log;
    CEnvironmentScope mandat{L"KVTEST_MANDAT"};
    CEnvironmentScope mandatCalls{L"KVTEST_MANDAT_CALLS"};
    CEnvironmentScope exeQuota{L"KVTEST_EXEQUOTA"};
    CEnvironmentScope exeQuotaAsked{L"KVTEST_EXEQUOTA_ASKED"};
    CSuiteLibraries libraries;
};

// Lines appended since the scenario began, time stamps checked and removed.
inline std::vector<std::string> LoggedMessages(const CCheckLogFile& log)
{
    std::vector<std::string> messages;
    for (const std::string& line : log.NewLines())
        messages.push_back(StripTimeStamp(line).value_or("<no time stamp> " + line));
    return messages;
}

// Called through a function of its own so an import patched just before is honoured.
__attribute__((noinline)) inline DWORD RunCheck()
{
    return SandCheckSystem();
}

inline bool SuiteLibraryLoaded()
{
    return GetModuleHandleW(L"KvACApi.dll") != nullptr ||
           GetModuleHandleW(L"KvExeQuotaExtApi.dll") != nullptr;
}

} // namespace KvSandboxTest
