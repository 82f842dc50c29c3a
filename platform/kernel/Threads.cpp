#include "Threads.h"

#include "Handles.h"
#include "KernelObject.h"
#include "ThreadQueue.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace {
std::atomic<bool> g_creationFails{false};
}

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
    const DWORD id = queue->threadId;
    try {
        std::thread([object, queue, lpStartAddress, lpParameter]() mutable {
            kernel::AdoptQueue(std::move(queue));
            lpStartAddress(lpParameter);
            kernel::EndCurrentThread();
            object->Signal();
        }).detach();
    } catch (const std::system_error&) {
        kernel::DiscardQueue(id);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId)
        *lpThreadId = id;
    return kernel::AddHandle(std::move(object));
}
