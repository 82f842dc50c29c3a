#include "Threads.h"
#include "ThreadsTesting.h"

#include "Handles.h"
#include "KernelObject.h"
#include "ProcessAffinity.h"
#include "ThreadQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <system_error>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_creationFails{false};

cpu_set_t CallingThreadAffinity()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        CPU_SET(0, &mask);
    return mask;
}

// What the application chose for a thread with SetThreadAffinityMask, and
// the set the thread had before, its free set while the choice holds.
struct ChosenAffinity {
    bool active = false;
    cpu_set_t free;
    cpu_set_t chosen;
};
thread_local ChosenAffinity t_chosen;
// The main thread's, which other threads read: see CurrentProcessAffinity.
std::mutex g_mainChosenMutex;
ChosenAffinity g_mainChosen;

bool IsMainThread() { return gettid() == getpid(); }

// Windows keeps one set for the process; Linux one a thread, which a user's
// `taskset` may change at any time. The process's set here is the main
// thread's as it is now, less what the application chose for it.
cpu_set_t CurrentProcessAffinity()
{
    {
        const std::lock_guard lock(g_mainChosenMutex);
        if (g_mainChosen.active)
            return g_mainChosen.free;
    }
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(getpid(), sizeof mask, &mask) != 0)
        return CallingThreadAffinity();
    return mask;
}

bool IsSubset(const cpu_set_t& part, const cpu_set_t& whole)
{
    cpu_set_t both;
    CPU_AND(&both, &part, &whole);
    return CPU_EQUAL(&both, &part);
}

// What a start of the cache runs: the routine and the processors it may use.
struct Start {
    std::function<void()> run;
    cpu_set_t affinity;
};

// Windows starts a new system thread for every CreateThread; here a system
// thread whose start routine has returned waits a moment for the next one,
// because a manifest of small files starts one thread per file and a new
// system thread (stack, clone, tear-down) costs as much as a small transfer.
// Each start still gets its own handle, id, message queue and last error.
class ThreadCache {
public:
    // Runs start on an idle system thread, or on a new one; throws
    // std::system_error when no thread can be started.
    void Run(Start start)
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

    void Serve(Start start)
    {
        // A system thread inherits its creator's mask; each start has its own.
        cpu_set_t current = CallingThreadAffinity();
        for (;;) {
            if (!CPU_EQUAL(&current, &start.affinity) &&
                sched_setaffinity(0, sizeof start.affinity, &start.affinity) == 0)
                current = start.affinity;
            start.run();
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
    std::deque<Start> m_pending;
    std::size_t m_idle = 0;
};

// Never destroyed: idle threads may still wait on it while the process exits.
ThreadCache& TheCache()
{
    static ThreadCache* cache = new ThreadCache;
    return *cache;
}

// Threads created suspended, by handle, until ResumeThread.
class SuspendedStarts {
public:
    void Add(HANDLE handle, Start start)
    {
        std::lock_guard lock(m_mutex);
        m_starts.emplace(handle, std::move(start));
    }
    // The start, no longer suspended; false when the handle has none.
    bool Take(HANDLE handle, Start& start)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_starts.find(handle);
        if (found == m_starts.end())
            return false;
        start = std::move(found->second);
        m_starts.erase(found);
        return true;
    }
    // False when the handle has no suspended start.
    bool SetAffinity(HANDLE handle, const cpu_set_t& mask, cpu_set_t& previous)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_starts.find(handle);
        if (found == m_starts.end())
            return false;
        previous = found->second.affinity;
        found->second.affinity = mask;
        return true;
    }

private:
    std::mutex m_mutex;
    std::map<HANDLE, Start> m_starts;
};

SuspendedStarts& Suspended()
{
    static SuspendedStarts* starts = new SuspendedStarts;
    return *starts;
}

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
// Bit n of a mask is processor n; a cpu_set_t may name more than a mask holds.
constexpr int kMaskBits = static_cast<int>(sizeof(DWORD_PTR) * 8);

DWORD_PTR ToMask(const cpu_set_t& set)
{
    DWORD_PTR mask = 0;
    for (int cpu = 0; cpu < kMaskBits; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            mask |= DWORD_PTR{1} << cpu;
    }
    return mask;
}

// False for an empty mask or one naming a processor outside `allowed`.
bool ToSet(DWORD_PTR mask, const cpu_set_t& allowed, cpu_set_t& set)
{
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < kMaskBits; ++cpu) {
        if (mask & (DWORD_PTR{1} << cpu))
            CPU_SET(cpu, &set);
    }
    return mask != 0 && IsSubset(set, allowed);
}

// The calling thread's: gives the new choice and returns the previous set,
// or false for a mask outside the thread's free set. A change made from
// outside since the last choice (a user's taskset) becomes the free set, and
// the application giving its choice back then leaves it in place.
bool ChooseForCallingThread(DWORD_PTR mask, cpu_set_t& previous)
{
    const bool main = IsMainThread();
    std::unique_lock lock(g_mainChosenMutex, std::defer_lock);
    if (main)
        lock.lock();
    ChosenAffinity& chosen = main ? g_mainChosen : t_chosen;
    previous = CallingThreadAffinity();
    cpu_set_t wanted;
    if (chosen.active && !CPU_EQUAL(&previous, &chosen.chosen)) {
        chosen.active = false;
        if (ToSet(mask, chosen.free, wanted) && CPU_EQUAL(&wanted, &chosen.free))
            return true;
    }
    const cpu_set_t free = chosen.active ? chosen.free : previous;
    if (!ToSet(mask, free, wanted) || sched_setaffinity(0, sizeof wanted, &wanted) != 0)
        return false;
    if (CPU_EQUAL(&wanted, &free)) {
        chosen.active = false;
    } else {
        chosen.active = true;
        chosen.free = free;
        chosen.chosen = wanted;
    }
    return true;
}

} // namespace

namespace kernel {

void UseProcessAffinity()
{
    const cpu_set_t mask = CurrentProcessAffinity();
    sched_setaffinity(0, sizeof mask, &mask);
}

} // namespace kernel

void SetThreadCreationFailsForTesting(bool fails) { g_creationFails = fails; }

HANDLE CreateThread(void* /*lpThreadAttributes*/, std::size_t /*dwStackSize*/, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId)
{
    if (!lpStartAddress || (dwCreationFlags & ~CREATE_SUSPENDED) != 0) {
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
    Start start{[object, queue, lpStartAddress, lpParameter]() mutable {
                    SetLastError(ERROR_SUCCESS);
                    kernel::AdoptQueue(std::move(queue));
                    lpStartAddress(lpParameter);
                    kernel::EndCurrentThread();
                    TheCache().BecomeIdle();
                    object->Signal();
                },
                CurrentProcessAffinity()};
    HANDLE handle = nullptr;
    if (dwCreationFlags & CREATE_SUSPENDED) {
        handle = kernel::AddHandle(object);
        Suspended().Add(handle, std::move(start));
    } else {
        try {
            TheCache().Run(std::move(start));
        } catch (const std::system_error&) {
            kernel::DiscardQueue(id);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        handle = kernel::AddHandle(std::move(object));
    }
    if (lpThreadId)
        *lpThreadId = id;
    return handle;
}

DWORD ResumeThread(HANDLE hThread)
{
    Start start;
    if (!Suspended().Take(hThread, start)) {
        if (kernel::LookupHandle(hThread))
            return 0;
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    try {
        TheCache().Run(std::move(start));
    } catch (const std::system_error&) {
        // Windows cannot fail here: the thread exists already. Here it never runs.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return static_cast<DWORD>(-1);
    }
    return 1;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

HANDLE GetCurrentProcess() { return kCurrentProcess; }

DWORD_PTR SetThreadAffinityMask(HANDLE hThread, DWORD_PTR dwThreadAffinityMask)
{
    cpu_set_t previous;
    if (hThread == kCurrentThread) {
        if (!ChooseForCallingThread(dwThreadAffinityMask, previous)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return ToMask(previous);
    }
    cpu_set_t wanted;
    if (!ToSet(dwThreadAffinityMask, CurrentProcessAffinity(), wanted) ||
        !Suspended().SetAffinity(hThread, wanted, previous)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return ToMask(previous);
}

BOOL GetProcessAffinityMask(HANDLE hProcess, DWORD_PTR* lpProcessAffinityMask, DWORD_PTR* lpSystemAffinityMask)
{
    if (hProcess != kCurrentProcess || !lpProcessAffinityMask || !lpSystemAffinityMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpProcessAffinityMask = ToMask(CurrentProcessAffinity());
    const long configured = std::min<long>(sysconf(_SC_NPROCESSORS_CONF), kMaskBits);
    *lpSystemAffinityMask = configured >= kMaskBits ? ~DWORD_PTR{0} : (DWORD_PTR{1} << configured) - 1;
    return TRUE;
}

DWORD GetCurrentProcessorNumber()
{
    const int cpu = sched_getcpu();
    return cpu < 0 ? 0 : static_cast<DWORD>(cpu);
}
