// The Windows version and edition the prefix reports. Wine reads them from the
// registry at each process start, so they hold for processes started while the
// scope lives, not for the one that sets them. The version is set in both views of
// HKLM\SOFTWARE, so 64-bit and 32-bit (WoW64) processes see the same one.
#pragma once
#include "RegistryScope.h"

namespace KvTest
{

class CWindowsVersionScope
{
  public:
    // version "10.0", build "19041"; productType "WinNT" (workstation), "ServerNT" or
    // "LanmanNT" (domain controller), or null to keep the edition.
    CWindowsVersionScope(const wchar_t* version, const wchar_t* build, const wchar_t* productType = nullptr)
    {
        for (const CRegistryScope* scope : {&m_version, &m_version32})
            scope->SetString(version);
        for (const CRegistryScope* scope : {&m_buildNumber, &m_build, &m_buildNumber32, &m_build32})
            scope->SetString(build);
        if (productType)
            m_productType.SetString(productType);
    }

  private:
    static constexpr wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    static constexpr wchar_t kEditionKey[] = L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions";

    CRegistryScope m_version{kVersionKey, L"CurrentVersion"};
    CRegistryScope m_buildNumber{kVersionKey, L"CurrentBuildNumber"};
    CRegistryScope m_build{kVersionKey, L"CurrentBuild"};
    CRegistryScope m_version32{kVersionKey, L"CurrentVersion", KEY_WOW64_32KEY};
    CRegistryScope m_buildNumber32{kVersionKey, L"CurrentBuildNumber", KEY_WOW64_32KEY};
    CRegistryScope m_build32{kVersionKey, L"CurrentBuild", KEY_WOW64_32KEY};
    CRegistryScope m_productType{kEditionKey, L"ProductType"};
};

} // namespace KvTest
