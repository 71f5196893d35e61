// The Windows version and edition the prefix reports. Wine reads them from the
// registry at each process start, so they hold for processes started while the
// scope lives, not for the one that sets them.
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
        m_version.SetString(version);
        m_buildNumber.SetString(build);
        m_build.SetString(build);
        if (productType)
            m_productType.SetString(productType);
    }

  private:
    static constexpr wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    static constexpr wchar_t kEditionKey[] = L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions";

    CRegistryScope m_version{kVersionKey, L"CurrentVersion"};
    CRegistryScope m_buildNumber{kVersionKey, L"CurrentBuildNumber"};
    CRegistryScope m_build{kVersionKey, L"CurrentBuild"};
    CRegistryScope m_productType{kEditionKey, L"ProductType"};
};

} // namespace KvTest
