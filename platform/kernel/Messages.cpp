/*
 * Gives a thread its own message queue and carries posted and sent messages between threads. A
 * registry finds queues by thread id, and a thread-local holder ties the running thread to its
 * queue and ends it at thread exit. Posting appends under the target queue's mutex; sending to
 * another thread queues a shared record, then waits on the sender's own queue until the owner
 * completes it. Retrieval runs sent messages first, then returns posted ones, then the quit flag.
 * Window procedures, pumps and hooks run with none of these locks held, because they may call back
 * in.
 */
#include "Messages.h"
#include "WindowTable.h"

#include "Handles.h"
#include "KernelObject.h"
#include "LayerHooks.h"
#include "MessagesTesting.h"
#include "ThreadQueue.h"
#include "Threads.h"

#include <chrono>
#include <unordered_map>
#include <utility>

namespace kernel {
namespace {

// Ids start at 1, which leaves 0 free to mean "no thread". Erasing an entry only stops new
// lookups; whoever already holds the shared_ptr keeps the queue.
struct Registry {
    std::mutex mutex;
    DWORD nextId = 1;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

Registry& Reg()
{
    static Registry* registry = new Registry; // outlives every thread's last call
    return *registry;
}

// Takes the sender's mutex, not the handling thread's: SendMessageW waits on its own queue for
// done, so setting it under that lock cannot slip between its check and its sleep.
void Complete(SentMessage& sent, LRESULT result)
{
    std::lock_guard lock(sent.sender->mutex);
    sent.result = result;
    sent.done = true;
    sent.sender->NotifyLocked();
}

void End(const std::shared_ptr<ThreadQueue>& queue)
{
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        // Clearing alive and taking the sent messages happen under one lock. A sender either got
        // its message in before and is answered below, or sees alive false and gives up; none is
        // left waiting.
        std::lock_guard lock(queue->mutex);
        queue->alive = false;
        queue->pump = nullptr;
        queue->posted.clear();
        pending.swap(queue->sent);
    }
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        reg.queues.erase(queue->threadId);
    }
    // Senders to a thread that has ended get 0 instead of waiting for ever.
    for (const auto& sent : pending)
        Complete(*sent, 0);
    RunThreadEndHooks(queue->threadId);
}

std::mutex& EndHooksMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<void (*)(DWORD)>& EndHooks()
{
    static auto* hooks = new std::vector<void (*)(DWORD)>; // threads end during exit too
    return *hooks;
}

// Its destructor runs at thread exit and ends the queue, unless EndCurrentThread has already
// emptied the holder.
struct CurrentHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~CurrentHolder()
    {
        if (queue)
            End(queue);
    }
};
thread_local CurrentHolder t_current;

// Whether the window procedure running now on this thread took a sent
// message (true) or a dispatched one (false); nested calls restore it.
thread_local bool t_inSentMessage = false;

// The flag is restored by a destructor, so it is right again even if the procedure throws. For
// example, a dispatched procedure (false) that sends to its own window sees true inside the nested
// call and false after it.
LRESULT CallProcedure(const WindowInfo& info, const MSG& msg, bool sent)
{
    const bool outer = std::exchange(t_inSentMessage, sent);
    struct Restore {
        bool value;
        ~Restore() { t_inSentMessage = value; }
    } restore{outer};
    return info.proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

std::mutex g_traceMutex;
std::function<void(std::string_view, const MSG&)> g_trace;

void Trace(std::string_view api, const MSG& msg)
{
    std::function<void(std::string_view, const MSG&)> trace;
    {
        // Copied under the lock and called outside it, so a trace may replace or remove itself
        // without deadlock.
        std::lock_guard lock(g_traceMutex);
        trace = g_trace;
    }
    if (trace)
        trace(api, msg);
}

DWORD TickCount()
{
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The range is inclusive, and 0 to 0 means no range at all. A window filter also shuts out thread
// messages, whose hwnd is null.
bool Matches(const MSG& msg, HWND filter, UINT minMsg, UINT maxMsg)
{
    if (filter && msg.hwnd != filter)
        return false;
    if (minMsg == 0 && maxMsg == 0)
        return true;
    return msg.message >= minMsg && msg.message <= maxMsg;
}

bool HasWorkLocked(const ThreadQueue& queue)
{
    return queue.wakeRequested || !queue.sent.empty() || !queue.posted.empty() || queue.quitPosted;
}

// Blocks until something is sent or posted to the queue, it is woken, or the
// deadline passes. With a native pump, native events are serviced meanwhile.
void BlockUntilWoken(ThreadQueue& queue, DWORD timeoutMs)
{
    if (queue.pump) {
        bool busy;
        {
            // The lock is released before Pump, because native handlers may post to this very
            // queue.
            std::lock_guard lock(queue.mutex);
            busy = HasWorkLocked(queue);
        }
        // Native events still get their turn when our own queue is busy.
        queue.pump->Pump(!busy, timeoutMs);
        return;
    }
    std::unique_lock lock(queue.mutex);
    // INFINITE needs its own branch: taken as a number of milliseconds it would be a finite wait.
    if (timeoutMs == INFINITE)
        queue.cv.wait(lock, [&] { return HasWorkLocked(queue); });
    else
        queue.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return HasWorkLocked(queue); });
}

// Call this before looking at the queue or handle, not after. A wake that comes later then stays
// set and ends the next block at once; clearing afterwards would lose it.
void ClearWake(ThreadQueue& queue)
{
    std::lock_guard lock(queue.mutex);
    queue.wakeRequested = false;
}

BOOL PostTo(const std::shared_ptr<ThreadQueue>& queue, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard lock(queue->mutex);
    if (!queue->alive)
        return FALSE;
    queue->posted.push_back(MSG{hWnd, msg, wParam, lParam, TickCount(), POINT{0, 0}});
    queue->NotifyLocked();
    return TRUE;
}

BOOL Peek(LPMSG out, HWND hWnd, UINT minMsg, UINT maxMsg, UINT remove)
{
    auto queue = CurrentQueue();
    // Must come before the lock is taken: the procedures it runs may post to this queue, which
    // needs the same mutex.
    ProcessSentMessages(*queue);
    std::lock_guard lock(queue->mutex);
    for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
        if (!Matches(*it, hWnd, minMsg, maxMsg))
            continue;
        *out = *it;
        if (remove & PM_REMOVE)
            queue->posted.erase(it);
        return TRUE;
    }
    // The quit message comes when nothing else that matches is queued, and
    // whatever the window and range filters, as on Windows.
    if (queue->quitPosted) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, TickCount(), POINT{0, 0}};
        if (remove & PM_REMOVE)
            queue->quitPosted = false;
        return TRUE;
    }
    return FALSE;
}

BOOL Get(LPMSG out, HWND hWnd, UINT minMsg, UINT maxMsg, std::string_view api)
{
    if (!out || (hWnd && !IsWindow(hWnd))) {
        SetLastError(out ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto queue = CurrentQueue();
    for (;;) {
        ClearWake(*queue);
        // A pass that does not block, made on every round, so a steady stream of posted messages
        // cannot starve native events.
        if (queue->pump)
            queue->pump->Pump(false, 0);
        if (Peek(out, hWnd, minMsg, maxMsg, PM_REMOVE)) {
            Trace(api, *out);
            return out->message == WM_QUIT ? 0 : 1;
        }
        BlockUntilWoken(*queue, INFINITE);
        if (queue->pump) {
            // Native events were dispatched in the pump, where a loop cannot see
            // them; a WM_NULL gives the caller's loop its turn to look at its state,
            // as it would after dispatching a window message.
            *out = MSG{nullptr, WM_NULL, 0, 0, TickCount(), POINT{0, 0}};
            return 1;
        }
    }
}

// Traces the message before checking it, so one that is then dropped is recorded too. Thread
// messages, windows gone since the post and windows of another thread give 0.
LRESULT Dispatch(const MSG* msg, std::string_view api)
{
    if (!msg)
        return 0;
    Trace(api, *msg);
    WindowInfo info;
    if (!msg->hwnd || !LookupWindow(msg->hwnd, &info) || info.ownerThread != GetCurrentThreadId() || !info.proc)
        return 0;
    return CallProcedure(info, *msg, false);
}

} // namespace

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    if (!t_current.queue)
        t_current.queue = NewQueueForThread();
    return t_current.queue;
}

// Registers a queue but does not attach it to the calling thread; CurrentQueue or AdoptQueue does
// that. Until then DiscardQueue can take it back without running any end hooks.
std::shared_ptr<ThreadQueue> NewQueueForThread()
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto queue = std::make_shared<ThreadQueue>(reg.nextId++);
    reg.queues.emplace(queue->threadId, queue);
    return queue;
}

void AdoptQueue(std::shared_ptr<ThreadQueue> queue) { t_current.queue = std::move(queue); }

void DiscardQueue(DWORD threadId)
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    reg.queues.erase(threadId);
}

void EndCurrentThread()
{
    if (t_current.queue) {
        End(t_current.queue);
        // Emptied so that the holder's destructor does not end the queue a second time. A later
        // CurrentQueue call on this thread would make a new queue with a new id.
        t_current.queue.reset();
    }
}

// Posts a real WM_NULL, so that GetMessageW returns and the loop around it can look at its state.
// The queues are copied first, so no queue mutex is taken while the registry is locked.
void WakeAllQueues()
{
    std::vector<std::shared_ptr<ThreadQueue>> queues;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        queues.reserve(reg.queues.size());
        for (const auto& [id, queue] : reg.queues)
            queues.push_back(queue);
    }
    for (const auto& queue : queues)
        PostTo(queue, nullptr, WM_NULL, 0, 0);
}

void AddThreadEndHook(void (*hook)(DWORD threadId))
{
    std::lock_guard lock(EndHooksMutex());
    EndHooks().push_back(hook);
}

// Runs a copy of the list in the order of registration, so a hook may itself add hooks; those run
// from the next thread end on.
void RunThreadEndHooks(DWORD threadId)
{
    std::vector<void (*)(DWORD)> hooks;
    {
        std::lock_guard lock(EndHooksMutex());
        hooks = EndHooks();
    }
    for (auto* hook : hooks)
        hook(threadId);
}

DWORD CallerThreadId()
{
    const auto queue = CurrentQueue();
    return queue->callerThreadId ? queue->callerThreadId : queue->threadId;
}

// A queue found here may end before it is used, so callers must still check alive under its mutex,
// as PostTo does.
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId)
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const auto it = reg.queues.find(threadId);
    return it == reg.queues.end() ? nullptr : it->second;
}

// Each message leaves the queue before its procedure runs, so a nested call from that procedure
// goes on with the next one. Messages that arrive meanwhile are handled before this returns.
void ProcessSentMessages(ThreadQueue& queue)
{
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.sent.empty())
                return;
            sent = queue.sent.front();
            queue.sent.pop_front();
        }
        // Answers the sender however this round ends. If the window is gone, belongs to another
        // thread or has no procedure, or if the procedure throws, the result stays 0.
        struct CompleteOnExit {
            SentMessage& sent;
            LRESULT result = 0;
            ~CompleteOnExit() { Complete(sent, result); }
        } completion{*sent};
        WindowInfo info;
        if (LookupWindow(sent->msg.hwnd, &info) && info.ownerThread == queue.threadId && info.proc)
            completion.result = CallProcedure(info, sent->msg, true);
    }
}

} // namespace kernel

// This is the layer's own id, not the system's. The first call on a thread creates and registers
// its queue.
DWORD GetCurrentThreadId() { return kernel::CurrentQueue()->threadId; }

void SetThreadNativeEventPump(INativeEventPump* pump)
{
    auto queue = kernel::CurrentQueue();
    std::lock_guard lock(queue->mutex);
    queue->pump = pump;
}

bool InSentMessageForTesting() { return kernel::t_inSentMessage; }

void SetMessageApiTraceForTesting(std::function<void(std::string_view api, const MSG& msg)> trace)
{
    std::lock_guard lock(kernel::g_traceMutex);
    kernel::g_trace = std::move(trace);
}

BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
        return kernel::PostTo(kernel::CurrentQueue(), nullptr, msg, wParam, lParam);
    kernel::WindowInfo info;
    std::shared_ptr<kernel::ThreadQueue> owner;
    if (kernel::LookupWindow(hWnd, &info))
        owner = kernel::FindQueue(info.ownerThread);
    if (!owner || !kernel::PostTo(owner, hWnd, msg, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto queue = kernel::FindQueue(idThread);
    if (!queue || !kernel::PostTo(queue, nullptr, msg, wParam, lParam)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Quit is a flag, not a queue entry. With A posted, then quit with code 3, then B posted, an
// unfiltered loop gets A, B and then WM_QUIT with wParam 3. A second call before that replaces the
// code.
void PostQuitMessage(int nExitCode)
{
    auto queue = kernel::CurrentQueue();
    std::lock_guard lock(queue->mutex);
    queue->quitPosted = true;
    queue->quitCode = nExitCode;
    queue->NotifyLocked();
}

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    kernel::WindowInfo info;
    if (!kernel::LookupWindow(hWnd, &info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto self = kernel::CurrentQueue();
    if (info.ownerThread == self->threadId)
        return info.proc ? kernel::CallProcedure(info, MSG{hWnd, msg, wParam, lParam, 0, POINT{0, 0}}, true) : 0;

    auto owner = kernel::FindQueue(info.ownerThread);
    if (!owner)
        return 0;
    // Shared by both threads, so the record lives until the sender has read the result and the
    // owner has let go of it.
    auto sent = std::make_shared<kernel::SentMessage>();
    sent->msg = MSG{hWnd, msg, wParam, lParam, kernel::TickCount(), POINT{0, 0}};
    sent->sender = self;
    {
        std::lock_guard lock(owner->mutex);
        if (!owner->alive)
            return 0;
        owner->sent.push_back(sent);
        owner->NotifyLocked();
    }
    // While blocked, handle what others send to us, so two threads sending to
    // each other do not deadlock; posted messages and native events wait.
    for (;;) {
        kernel::ProcessSentMessages(*self);
        std::unique_lock lock(self->mutex);
        // A posted message may wake this wait, but the predicate sends it back to sleep. If A
        // sends to B and B's procedure sends to A, A wakes for its sent message, answers B, and B
        // can then finish A's.
        self->cv.wait(lock, [&] { return sent->done || !self->sent.empty(); });
        if (sent->done)
            return sent->result;
    }
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg)
        return FALSE;
    return kernel::Peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    return kernel::Get(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, "GetMessageW");
}

// Windows converts text-carrying messages for 8-bit windows; no message of
// this layer carries text, so both variants deliver the same message.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    return kernel::Get(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, "GetMessageA");
}

// No keyboard messages pass through this layer's queues: nothing to translate.
BOOL TranslateMessage(const MSG* /*lpMsg*/) { return FALSE; }

LRESULT DispatchMessageW(const MSG* lpMsg) { return kernel::Dispatch(lpMsg, "DispatchMessageW"); }

LRESULT DispatchMessageA(const MSG* lpMsg) { return kernel::Dispatch(lpMsg, "DispatchMessageA"); }

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask)
{
    if (nCount != 1 || !pHandles || fWaitAll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const auto object = kernel::LookupHandle(pHandles[0]);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    auto queue = kernel::CurrentQueue();
    // Registered before the first IsSignalled check, so a signal between that check and the block
    // finds this queue among the waiters. Unregister removes it on every way out.
    object->AddWaiter(queue);
    struct Unregister {
        kernel::KernelObject& object;
        const kernel::ThreadQueue* queue;
        ~Unregister() { object.RemoveWaiter(queue); }
    } unregister{*object, queue.get()};

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    // QS_SENDMESSAGE alone gives false, and posted messages do not end the wait; QS_ALLINPUT
    // leaves 0x04BF and gives true. Sent messages are handled whatever the mask.
    const bool postedCounts = (dwWakeMask & ~QS_SENDMESSAGE) != 0;
    for (;;) {
        kernel::ClearWake(*queue);
        kernel::ProcessSentMessages(*queue);
        if (object->IsSignalled())
            return WAIT_OBJECT_0;
        if (postedCounts) {
            std::lock_guard lock(queue->mutex);
            if (!queue->posted.empty() || queue->quitPosted)
                return WAIT_OBJECT_0 + 1;
        }
        DWORD remaining = INFINITE;
        if (dwMilliseconds != INFINITE) {
            const auto now = Clock::now();
            // Tested only after the handle and the queue, so a timeout of 0 still makes one full
            // check and never blocks.
            if (now >= deadline)
                return WAIT_TIMEOUT;
            // Rounded up: 0.4 ms left becomes 1, where cutting it to 0 would spin until the
            // deadline.
            remaining = static_cast<DWORD>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        }
        kernel::BlockUntilWoken(*queue, remaining);
    }
}

// An unknown or ended thread counts as having none.
bool HasPendingSentMessagesForTesting(DWORD threadId)
{
    auto queue = kernel::FindQueue(threadId);
    if (!queue)
        return false;
    std::lock_guard lock(queue->mutex);
    return !queue->sent.empty();
}
