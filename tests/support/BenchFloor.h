// The floor of the trace benchmark: an empty virtual call with the shape of a trace call.
#pragma once
#include <cstdint>

struct IEmptyCall
{
    virtual void Call(uint32_t level, const wchar_t* format, ...) = 0;
    virtual ~IEmptyCall() = default;
};

// An object whose class the caller cannot see, so that its calls stay virtual.
IEmptyCall* MakeEmptyCall();
