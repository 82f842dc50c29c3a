// Inside the layer: one thread's message queue.
#pragma once

#include "Messages.h"
#include "WindowTable.h"
#include "NativeEventPump.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace kernel {

struct ThreadQueue;

// A message sent from another thread, waiting for its owner to handle it.
struct SentMessage {
    MSG msg{};
    std::shared_ptr<ThreadQueue> sender;
    LRESULT result = 0;
    bool done = false; // guarded by sender->mutex
};

struct ThreadQueue {
    explicit ThreadQueue(DWORD id) : threadId(id) {}

    // Wakes whoever waits on this queue: a blocked wait, a blocked pump.
    // Call with `mutex` held.
    void NotifyLocked()
    {
        wakeRequested = true;
        cv.notify_all();
        if (pump)
            pump->WakeUp();
    }

    const DWORD threadId;
    // The thread that started this one through CreateThread (0: none).
    DWORD callerThreadId = 0;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPosted = false;
    int quitCode = 0;
    bool wakeRequested = false;
    bool alive = true;
    INativeEventPump* pump = nullptr;
};

// The calling thread's queue, created on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// Another thread's queue, or null when the thread is unknown or has ended.
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId);
// A queue made by the creator of a thread, taken over by the new thread.
std::shared_ptr<ThreadQueue> NewQueueForThread();
void AdoptQueue(std::shared_ptr<ThreadQueue> queue);
void DiscardQueue(DWORD threadId);
// Marks the calling thread's queue dead and releases every sender waiting on it.
void EndCurrentThread();
// Posts WM_NULL to every live thread, so each blocked wait and modal loop
// returns to look at its state (the shutdown).
void WakeAllQueues();

// Handles every message other threads have sent to the calling thread.
void ProcessSentMessages(ThreadQueue& queue);

// The window table's view used by the queue code.
struct WindowInfo {
    DWORD ownerThread = 0;
    WNDPROC proc = nullptr;
    bool unicode = true;
};
bool LookupWindow(HWND hWnd, WindowInfo* info);

} // namespace kernel
