// Call contracts of the two suite libraries the mode stage asks. Shared with the
// substitutes the tests build, so both sides agree on argument order and widths.
#pragma once
#include <windows.h>
#include <cstdint>

namespace Veskerapi
{

inline constexpr wchar_t kAccessControlLibrary[] = L"KvACApi.dll";
inline constexpr char kMandatGetModeExName[] = "MandatGetModeEx";
// Always passed as the second argument of MandatGetModeEx.
inline constexpr uint32_t kMandatQueryFlag = 1;
// Mandatory-access-control mode under which the sandbox cannot run.
inline constexpr uint32_t kMandatModeIncompatible = 1;
// The access-control service answers without a mode; the sandbox is not held back by it.
inline constexpr uint32_t kMandatStatusNoMode = 0xE6010029;

inline constexpr wchar_t kExeQuotaLibrary[] = L"KvExeQuotaExtApi.dll";
inline constexpr char kGetExeQuotaModeName[] = "GetExeQuotaMode";
// Set once before the sessions are asked, so a call that succeeds without writing
// a mode counts as incompatible.
inline constexpr uint32_t kExeQuotaModeUnset = 0xFFFFFFFF;
// The exe-quota service ends the scan of sessions; the stage passes.
inline constexpr uint32_t kExeQuotaStatusEndScan = 0xE601002F;

using MandatGetModeExFn = uint32_t (*)(uint32_t* mode, uint32_t flag);
using GetExeQuotaModeFn = uint32_t (*)(LUID session, uint32_t* mode);

} // namespace Veskerapi
