// The line KvInstallLib's trace holds once the restart has been asked for the way the
// notifier asks for it: RestartOs without flags, taken by Windows at the first call.
// Tests look for it to tell whether a restart was requested, and how often; the
// product composes it piece by piece (RestartAndSessions.cpp), so it is spelled once here.
#pragma once
#include <string>

namespace KvTest
{

inline constexpr wchar_t kRestartRequestedLine[] = L"RestartOs {  0 }";

// The same line as the log file's bytes (it is plain ASCII).
inline std::string RestartRequestedBytes()
{
    std::string bytes;
    for (const wchar_t* c = kRestartRequestedLine; *c; ++c)
        bytes.push_back(static_cast<char>(*c));
    return bytes;
}

} // namespace KvTest
