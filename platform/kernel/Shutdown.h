// The process-wide shutdown: one sticky abort that the whole layer reads.
// Once begun, every transfer ends within a moment and every later one fails
// at once, message boxes and the folder chooser close or never open, and
// every thread blocked in a wait of this layer (MsgWaitForMultipleObjects,
// GetMessageW, a modal loop) is woken so its loop can look at the flag.
//
// Installing it: a program calls InstallShutdownSignals() once at start,
// on its main thread, before it starts other threads. AfxWinMain does so for
// a window program; a program without windows calls it itself. From then on
// SIGTERM, SIGINT and SIGHUP begin the shutdown as closing the main window
// does, and SIGPIPE is ignored. The handler only writes a byte to a pipe; a
// small watcher thread reads it and calls BeginShutdown, so the shutdown
// never runs inside a signal handler and needs no Qt. A second of these
// signals ends the process at once with the signal's default action, after
// removing the named partial files of running transfers (LivePartialFiles.h).
//
// A window program's main dialog ends its modal run when it sees the
// shutdown, as if its close box had been pressed; a program without windows
// sees it as transfers failing with E_ABORT and IsShuttingDown() true.
#pragma once

#include "WinTypes.h"

// Not in Windows. Sticky, thread-safe, and cheap to call again.
void BeginShutdown();
bool IsShuttingDown();

// FALSE (errno tells why) when the pipe or the watcher cannot be made;
// calling it again does nothing and returns TRUE.
BOOL InstallShutdownSignals();
