// Threads with the default stack size, each with a handle that is signalled
// when the thread ends.
#pragma once

#include "WinTypes.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

// dwStackSize 0 means the default; flags other than 0 are refused. Returns
// null (GetLastError tells why) when the thread cannot be started.
HANDLE CreateThread(void* lpThreadAttributes, std::size_t dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId);

DWORD GetCurrentThreadId();
