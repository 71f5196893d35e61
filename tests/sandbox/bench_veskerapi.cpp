// Cost of one SandErrorDescription call (explicit language, product language from the
// registry) and of one SandCheckSystem (without and with the suite libraries).
// Not a test: scripts/bench.sh runs it.
#include "BenchClock.h"
#include "RegistryPaths.h"
#include "SandboxTestSupport.h"
#include "Veskerapi.h"

#include <windows.h>
#include <cstdio>

using namespace KvSandboxTest;

namespace
{

template <class Call> void Measure(const char* what, int iterations, Call call)
{
    call(); // warm-up
    const double start = KvTest::CounterSeconds();
    for (int i = 0; i < iterations; ++i)
        call();
    const double perCall = (KvTest::CounterSeconds() - start) / iterations;
    std::printf("%-58s %10.2f us/call  (%d calls)\n", what, perCall * 1e6, iterations);
}

volatile DWORD g_sink = 0;

} // namespace

int main()
{
    wchar_t buffer[128];
    Measure("SandErrorDescription, language 1033", 1000000,
            [&] { g_sink = SandErrorDescription(0xA0000008, buffer, 128, 1033); });

    {
        CRegistryScope locale(KvBase::kProductKeyPath, KvBase::kProductLocaleValue);
        locale.SetString(L"ru-RU");
        Measure("SandErrorDescription, product language (registry)", 20000,
                [&] { g_sink = SandErrorDescription(0xA0000008, buffer, 128, 0); });
    }

    Measure("SandCheckSystem, no suite library", 20000, [] { g_sink = SandCheckSystem(); });

    {
        // Both substitutes present and letting the sandbox run; Wine reports no logon
        // sessions, so the exe-quota library is loaded but not asked.
        CSuiteLibraries libraries;
        libraries.Place(L"KvACApi.dll", Variant::Full);
        libraries.Place(L"KvExeQuotaExtApi.dll", Variant::Full);
        CEnvironmentScope mandat(L"KVTEST_MANDAT");
        mandat.Set(L"0:0");
        Measure("SandCheckSystem, both suite libraries (load+free each)", 2000,
                [] { g_sink = SandCheckSystem(); });
    }
    return 0;
}
