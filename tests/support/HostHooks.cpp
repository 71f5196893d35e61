/*
 * Implements the host exports that the library looks up in the test executable, plus the accessors
 * tests use to read and drive them. One mutex guards the captured debug lines, the locale answer
 * and the call count, so an export and an accessor never touch them at once.
 */
#include "HostHooks.h"
#include <windows.h>
#include <cwchar>
#include <mutex>
#include <utility>

namespace
{
std::mutex g_lock;
std::vector<std::string> g_debugOutput;
KvTest::HostLocaleAnswer g_localeAnswer;
int g_localeCalls = 0;
} // namespace

extern "C" __declspec(dllexport) void KvOutputDebugString(const char* text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_debugOutput.emplace_back(text ? text : "");
}

extern "C" __declspec(dllexport) uint32_t StandaloneProductLocale(wchar_t* buffer, size_t* capacity)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_localeCalls;
    // Only a success answer fills the buffer. It needs room for the text and its terminator;
    // otherwise the needed size goes back through capacity with ERROR_INSUFFICIENT_BUFFER. A
    // failing result is returned as it is, and the buffer and capacity are left untouched.
    if (g_localeAnswer.result == 0)
    {
        size_t needed = g_localeAnswer.locale.size() + 1;
        if (*capacity < needed)
        {
            *capacity = needed;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        wmemcpy(buffer, g_localeAnswer.locale.c_str(), needed);
        *capacity = needed;
    }
    return g_localeAnswer.result;
}

namespace KvTest
{

std::vector<std::string> TakeDebugOutput()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // exchange hands back the collected lines and leaves the list empty for the next call.
    return std::exchange(g_debugOutput, {});
}

void SetHostLocaleAnswer(const HostLocaleAnswer& answer)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_localeAnswer = answer;
}

int HostLocaleCalls()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_localeCalls;
}

} // namespace KvTest
