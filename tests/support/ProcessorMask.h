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
