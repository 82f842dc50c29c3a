/*
 * Couples a one-way signalled flag with the process-wide table that maps handle values to shared
 * objects. Direct waiters sleep on the object's condition variable, while message-queue waiters
 * are held as weak references and woken through their own queue.
 */
#include "KernelObject.h"

#include "Handles.h"
#include "ThreadQueue.h"

#include <unordered_map>

namespace kernel {

void KernelObject::Signal()
{
    // Copied under the object's mutex but notified after its release, so that mutex and a queue's
    // are not held together here. A queue already destroyed fails to lock and is skipped.
    std::vector<std::weak_ptr<ThreadQueue>> waiters;
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
        waiters = m_waiters;
    }
    m_cv.notify_all();
    for (const auto& weak : waiters) {
        if (auto queue = weak.lock()) {
            std::lock_guard lock(queue->mutex);
            queue->NotifyLocked();
        }
    }
}

bool KernelObject::IsSignalled() const
{
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

bool KernelObject::WaitUntil(std::chrono::steady_clock::time_point deadline, bool forever)
{
    std::unique_lock lock(m_mutex);
    if (forever) {
        m_cv.wait(lock, [&] { return m_signalled; });
        return true;
    }
    return m_cv.wait_until(lock, deadline, [&] { return m_signalled; });
}

// A queue added after Signal gets no wake-up from it, so the caller must check IsSignalled once
// registered.
void KernelObject::AddWaiter(const std::shared_ptr<ThreadQueue>& queue)
{
    std::lock_guard lock(m_mutex);
    m_waiters.push_back(queue);
}

void KernelObject::RemoveWaiter(const ThreadQueue* queue)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
        auto locked = it->lock();
        if (!locked || locked.get() == queue) {
            m_waiters.erase(it);
            return;
        }
    }
}

namespace {

struct HandleTable {
    std::mutex mutex;
    std::uintptr_t next = 0x1000;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
};

HandleTable& Handles()
{
    static HandleTable* table = new HandleTable; // outlives every thread that may still close a handle
    return *table;
}

} // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    // The first handle is 0x1004, the next 0x1008: counting up keeps a closed handle's value from
    // being handed out again soon.
    table.next += 4;
    table.objects.emplace(table.next, std::move(object));
    return reinterpret_cast<HANDLE>(table.next);
}

// The returned reference keeps the object alive for a waiter even when another thread closes the
// handle meanwhile.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle)
{
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    return table.objects.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
}

} // namespace kernel

