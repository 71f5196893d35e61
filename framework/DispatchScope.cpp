#include "DispatchScope.h"
#include <utility>
#include <vector>

namespace KvFramework::Detail
{
namespace
{
thread_local int t_depth = 0;
thread_local std::vector<std::function<void()>> t_pending;

void RunPending()
{
    // A deleter may queue more (an object owning another); run until none are left.
    while (!t_pending.empty())
    {
        auto batch = std::exchange(t_pending, {});
        for (auto& deleter : batch)
            deleter();
    }
}
} // namespace

CDispatchScope::CDispatchScope() noexcept
{
    ++t_depth;
}

CDispatchScope::~CDispatchScope()
{
    if (--t_depth == 0)
        RunPending();
}

void DeleteWhenIdle(std::function<void()> deleter)
{
    t_pending.push_back(std::move(deleter));
    if (t_depth == 0)
        RunPending();
}

} // namespace KvFramework::Detail
