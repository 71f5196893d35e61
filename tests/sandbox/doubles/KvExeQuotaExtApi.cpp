// Test substitute of the suite's exe-quota library.
//   KVTEST_EXEQUOTA        blank-separated answers of GetExeQuotaMode, one per call within
//                          one load of the library, "<status>:<mode>" (hex; mode "-": not written)
//   KVTEST_EXEQUOTA_ASKED  each call appends "<session high>.<session low>;" (hex)
#include "DoubleScript.h"
#include "SuiteLibraries.h"
#include <cstdint>
#include <type_traits>

namespace
{
// The check loads the library afresh for every run, so this counts the calls of one scan.
size_t g_calls = 0;
} // namespace

extern "C" uint32_t GetExeQuotaMode(LUID session, uint32_t* mode)
{
    KvDouble::AppendVariable(L"KVTEST_EXEQUOTA_ASKED",
                             KvDouble::Hex(static_cast<uint32_t>(session.HighPart)) + L"." +
                                 KvDouble::Hex(session.LowPart) + L";");
    const KvDouble::Answer answer = KvDouble::AnswerAt(L"KVTEST_EXEQUOTA", g_calls++);
    if (answer.writesMode)
        *mode = answer.mode;
    return answer.status;
}

// An older library that lacks the export the check looks for.
extern "C" uint32_t GetExeQuotaModeOld(LUID, uint32_t* mode)
{
    *mode = 0;
    return 0;
}

static_assert(std::is_same_v<decltype(&GetExeQuotaMode), Veskerapi::GetExeQuotaModeFn>);
