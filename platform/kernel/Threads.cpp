#include "Threads.h"
#include "ThreadsTesting.h"

#include "Handles.h"
#include "KernelObject.h"
#include "ThreadQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<bool> g_creationFails{false};

// Windows starts a new system thread for every CreateThread; here a system
// thread whose start routine has returned waits a moment for the next one,
// because a manifest of small files starts one thread per file and a new
// system thread (stack, clone, tear-down) costs as much as a small transfer.
// Each start still gets its own handle, id, message queue and last error.
class ThreadCache {
public:
    // Runs start on an idle system thread, or on a new one; throws
    // std::system_error when no thread can be started.
    void Run(std::function<void()> start)
    {
        std::unique_lock lock(m_mutex);
        if (m_idle > m_pending.size()) {
            m_pending.push_back(std::move(start));
            lock.unlock();
            m_wake.notify_one();
            return;
        }
        lock.unlock();
        std::thread([this, first = std::move(start)]() mutable { Serve(std::move(first)); }).detach();
    }

    // Called by a start's wrapper just before it signals its end, so the
    // thread counts as idle by the time anyone waiting on the handle goes on.
    void BecomeIdle()
    {
        std::lock_guard lock(m_mutex);
        ++m_idle;
    }

private:
    static constexpr std::size_t kMaxIdle = 4;
    static constexpr auto kIdleTime = std::chrono::seconds(2);

    void Serve(std::function<void()> start)
    {
        for (;;) {
            start();
            std::unique_lock lock(m_mutex);
            // Too many idle threads already, or nothing came in time: end.
            const bool got = m_idle <= kMaxIdle &&
                             m_wake.wait_for(lock, kIdleTime, [this] { return !m_pending.empty(); });
            --m_idle;
            if (!got)
                return;
            start = std::move(m_pending.front());
            m_pending.pop_front();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pending;
    std::size_t m_idle = 0;
};

// Never destroyed: idle threads may still wait on it while the process exits.
ThreadCache& TheCache()
{
    static ThreadCache* cache = new ThreadCache;
    return *cache;
}

} // namespace

void SetThreadCreationFailsForTesting(bool fails) { g_creationFails = fails; }

HANDLE CreateThread(void* /*lpThreadAttributes*/, std::size_t /*dwStackSize*/, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId)
{
    if (!lpStartAddress || dwCreationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (g_creationFails) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto object = std::make_shared<kernel::KernelObject>();
    // The queue exists before the thread runs, so messages posted to it at once are kept.
    auto queue = kernel::NewQueueForThread();
    queue->callerThreadId = GetCurrentThreadId();
    const DWORD id = queue->threadId;
    try {
        TheCache().Run([object, queue, lpStartAddress, lpParameter]() mutable {
            SetLastError(ERROR_SUCCESS);
            kernel::AdoptQueue(std::move(queue));
            lpStartAddress(lpParameter);
            kernel::EndCurrentThread();
            TheCache().BecomeIdle();
            object->Signal();
        });
    } catch (const std::system_error&) {
        kernel::DiscardQueue(id);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId)
        *lpThreadId = id;
    return kernel::AddHandle(std::move(object));
}
