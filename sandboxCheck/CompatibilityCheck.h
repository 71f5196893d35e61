// Whether the suite's sandbox can run on this computer: the suite's own modes first,
// then the Windows edition and version.
#pragma once
#include <cstdint>

namespace Veskerapi
{

// Windows 10.0 builds 17763 to 19043, as one unsigned comparison: a lower build wraps
// round to a large difference.
inline constexpr uint32_t kFirstSupportedBuild = 17763;
inline constexpr uint32_t kSupportedBuildSpan = 1280;

bool IsSupportedWindowsVersion(uint32_t major, uint32_t minor, uint32_t build);

// Whether a suite library whose load failed with `error` is simply not installed. Only
// "nothing by that name" counts: a library that is there but cannot be loaded (in use,
// corrupt, not readable) must not let its check be skipped.
bool IsAbsentLibraryError(uint32_t error);

// 0 when the access-control mode and the exe-quota mode of every logon session allow
// the sandbox; the load error of a suite library that is there but cannot be loaded;
// KVES_E_LOCAL_PROTECTION_CONFIG for every other failure, also when anything in the
// stage throws.
uint32_t CheckKvsModeCompatibility() noexcept;

// 0, KVES_E_OS_NOT_SUPPORTED, or the last-error code when ntdll's version service
// cannot be found.
uint32_t CheckWindowsEditionAndVersion() noexcept;

// The whole check behind the SandCheckSystem export.
uint32_t RunSandCheckSystem() noexcept;

} // namespace Veskerapi
