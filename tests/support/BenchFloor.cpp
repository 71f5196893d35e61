/*
 * Defines the benchmark's do-nothing trace-shaped call where callers cannot see its class.
 */
#include "BenchFloor.h"

namespace
{
struct CEmptyCall : IEmptyCall
{
    void Call(uint32_t, const wchar_t*, ...) override {}
};
} // namespace

IEmptyCall* MakeEmptyCall()
{
    // One shared static instance, so callers must never delete it.
    static CEmptyCall empty;
    return &empty;
}
