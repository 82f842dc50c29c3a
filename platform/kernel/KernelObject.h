// Inside the layer: waitable objects and the handle table.
#pragma once

#include "WinTypes.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kernel {

struct ThreadQueue;

// Becomes signalled once and stays so (a thread that ended). Threads waiting
// in MsgWaitForMultipleObjects register their queue to be woken.
class KernelObject {
public:
    void Signal();
    bool IsSignalled() const;
    // False on timeout.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline, bool forever);
    void AddWaiter(const std::shared_ptr<ThreadQueue>& queue);
    void RemoveWaiter(const ThreadQueue* queue);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
    std::vector<std::weak_ptr<ThreadQueue>> m_waiters;
};

HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
bool RemoveHandle(HANDLE handle);

} // namespace kernel
