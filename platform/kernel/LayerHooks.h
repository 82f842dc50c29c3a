// Inside the layer: what other parts of the layer (the transfers) learn from
// the kernel without the application seeing it.
#pragma once

#include "WinTypes.h"

namespace kernel {

// Called on a thread whose layer state ends (a CreateThread start that
// returned, or any other thread that used a queue, at its exit), with that
// thread's id. Hooks are never removed.
void AddThreadEndHook(void (*hook)(DWORD threadId));
void RunThreadEndHooks(DWORD threadId);

// The thread that started the calling thread through CreateThread and waits
// for it; the calling thread itself when CreateThread did not start it.
DWORD CallerThreadId();

} // namespace kernel
