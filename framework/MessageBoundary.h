// The edge between a window's own code and the system's message dispatch. An
// exception cannot unwind through the system's frames, so every window procedure
// runs its handler through GuardMessage: a failure is written to the notifier's trace
// at warning level and the message gets `failed` as its result; the program goes on.
#pragma once
#include "KvError.h"
#include "KvTrace.h"

#include <windows.h>

#include <exception>

namespace KvFramework
{

template <typename Result, typename Handler>
Result GuardMessage(UINT message, Result failed, Handler&& handle) noexcept
{
    try
    {
        return handle();
    }
    catch (KvBase::CKvError& error)
    {
        KvBase::TrayNotifyTrace().TraceW(KvBase::Warning, L"message 0x%04X failed: %s", message,
                                         error.GetDump());
    }
    catch (const std::exception& error)
    {
        KvBase::TrayNotifyTrace().Trace(KvBase::Warning, "message 0x%04X failed: %s", message, error.what());
    }
    catch (...)
    {
        KvBase::TrayNotifyTrace().Trace(KvBase::Warning, "message 0x%04X failed", message);
    }
    return failed;
}

} // namespace KvFramework
