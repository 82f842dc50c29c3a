// A job hands each file to a worker thread and waits for it: two hand-overs a
// file, each a wake-up of a sleeping thread. While the files are short, the
// scope keeps the job's thread and its workers on the processor the job's
// thread is on, so no hand-over wakes an idle processor (on a virtual
// machine, several times the cost of the transfer itself). It lets go after
// a long file, and once a second, so the scheduler can still move the job off
// a processor that something else has taken.
#pragma once

#include "WinTypes.h"

#include <chrono>

class CSameProcessorScope {
public:
    CSameProcessorScope();
    ~CSameProcessorScope();
    CSameProcessorScope(const CSameProcessorScope&) = delete;
    CSameProcessorScope& operator=(const CSameProcessorScope&) = delete;

    // For the next file's worker: the mask to give it, or 0 for none. Pins
    // or frees the calling thread as the rule above says. Outside any scope, 0.
    static DWORD_PTR ForNextWorker();
    // The worker has ended after taking this long.
    static void FileEnded(std::chrono::steady_clock::duration took);
    // The hand-overs are over: the thread may run anywhere again, and no
    // later worker is placed (before a box, which may stay up for minutes).
    void Leave();

private:
    DWORD_PTR Place();
    void Free();

    CSameProcessorScope* m_pOuter;
    DWORD_PTR m_dwPinned = 0; // 0 while the thread is free
    DWORD_PTR m_dwFree = 0;   // its set before it was pinned
    bool m_bLastFileShort = false;
    bool m_bLeft = false;
    std::chrono::steady_clock::time_point m_pinnedSince;
};
