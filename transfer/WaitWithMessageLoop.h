// Waits for a handle while dispatching the calling thread's messages, so the
// dialog stays live and progress sent from a worker is delivered.
#pragma once

#include "WinTypes.h"

// TRUE when the handle is signalled, FALSE when the wait fails.
BOOL WaitWithMessageLoop(HANDLE hHandle);

// The same, but FALSE too as soon as the process-wide shutdown has begun
// (Shutdown.h): for a worker that no abort reaches, which is then left to
// finish alone.
BOOL WaitWithMessageLoopUntilShutdown(HANDLE hHandle);
