// Test substitute of the suite's access-control library.
//   KVTEST_MANDAT        answer of MandatGetModeEx, "<status>:<mode>" (hex; mode "-": not written)
//   KVTEST_MANDAT_CALLS  each call appends "<second argument>;" (hex)
#include "DoubleScript.h"
#include "SuiteLibraries.h"
#include <cstdint>
#include <type_traits>

extern "C" uint32_t MandatGetModeEx(uint32_t* mode, uint32_t flag)
{
    KvDouble::AppendVariable(L"KVTEST_MANDAT_CALLS", KvDouble::Hex(flag) + L";");
    const KvDouble::Answer answer = KvDouble::AnswerAt(L"KVTEST_MANDAT", 0);
    if (answer.writesMode)
        *mode = answer.mode;
    return answer.status;
}

// An older library that lacks the export the check looks for.
extern "C" uint32_t MandatGetMode(uint32_t* mode)
{
    *mode = 0;
    return 0;
}

static_assert(std::is_same_v<decltype(&MandatGetModeEx), Veskerapi::MandatGetModeExFn>);
