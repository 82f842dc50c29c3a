// The processors the calling system thread may run on, as the layer's masks
// name them (processor n is bit n), read from the system, not the layer.
#pragma once

#include "WinTypes.h"

#include <sched.h>

inline DWORD_PTR CallingThreadProcessorMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    DWORD_PTR mask = 0;
    for (int cpu = 0; cpu < static_cast<int>(sizeof(DWORD_PTR) * 8); ++cpu) {
        if (CPU_ISSET(cpu, &set))
            mask |= DWORD_PTR{1} << cpu;
    }
    return mask;
}

// One processor alone, as a job's placed workers have.
inline bool IsOneProcessor(DWORD_PTR mask) { return mask != 0 && (mask & (mask - 1)) == 0; }

// Sets the calling thread's processors behind the layer's back, as a user's
// taskset does; false when the system refuses.
inline bool RestrictCallingThread(DWORD_PTR mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < static_cast<int>(sizeof(DWORD_PTR) * 8); ++cpu) {
        if (mask & (DWORD_PTR{1} << cpu))
            CPU_SET(cpu, &set);
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}
