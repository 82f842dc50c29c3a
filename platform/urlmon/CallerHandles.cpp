#include "CallerHandles.h"

#include "LayerHooks.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace urlmon {

namespace {

// A caller rarely runs two transfers at once (one started inside another's
// wait); more idle handles than this would only hold connections open.
constexpr std::size_t kMaxIdlePerCaller = 2;

struct Pools {
    std::mutex mutex;
    std::unordered_map<DWORD, std::vector<CURL*>> idle;
};

// Never destroyed: callers end during the process's exit too.
Pools& ThePools()
{
    static auto* pools = new Pools;
    return *pools;
}

void FreeHandles(std::vector<CURL*>& handles)
{
    for (CURL* easy : handles)
        curl_easy_cleanup(easy);
    handles.clear();
}

void OnThreadEnd(DWORD threadId)
{
    std::vector<CURL*> handles;
    {
        Pools& pools = ThePools();
        std::lock_guard lock(pools.mutex);
        const auto it = pools.idle.find(threadId);
        if (it == pools.idle.end())
            return;
        handles = std::move(it->second);
        pools.idle.erase(it);
    }
    FreeHandles(handles);
}

CURL* Take(DWORD caller)
{
    static std::once_flag hooked;
    std::call_once(hooked, [] { kernel::AddThreadEndHook(OnThreadEnd); });
    CURL* easy = nullptr;
    {
        Pools& pools = ThePools();
        std::lock_guard lock(pools.mutex);
        auto& idle = pools.idle[caller];
        if (!idle.empty()) {
            easy = idle.back();
            idle.pop_back();
        }
    }
    if (!easy)
        return curl_easy_init();
    // Options go, the connection and DNS caches stay.
    curl_easy_reset(easy);
    return easy;
}

void GiveBack(DWORD caller, CURL* easy)
{
    {
        Pools& pools = ThePools();
        std::lock_guard lock(pools.mutex);
        const auto it = pools.idle.find(caller);
        // A caller that has ended meanwhile gets nothing back.
        if (it != pools.idle.end() && it->second.size() < kMaxIdlePerCaller) {
            it->second.push_back(easy);
            return;
        }
    }
    curl_easy_cleanup(easy);
}

} // namespace

CallerEasyHandle::CallerEasyHandle() : m_caller(kernel::CallerThreadId()), m_easy(Take(m_caller)) {}

CallerEasyHandle::~CallerEasyHandle()
{
    if (m_easy)
        GiveBack(m_caller, m_easy);
}

} // namespace urlmon
