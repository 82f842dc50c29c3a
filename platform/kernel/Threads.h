// Threads with the default stack size, each with a handle that is signalled
// when the thread ends.
#pragma once

#include "WinTypes.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;

// dwStackSize 0 means the default; flags other than CREATE_SUSPENDED are
// refused. Returns null (GetLastError tells why) when the thread cannot be
// started. A thread created suspended runs once ResumeThread is called.
HANDLE CreateThread(void* lpThreadAttributes, std::size_t dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId);

// The previous suspend count (1 for a thread created suspended, 0 for one
// already running), or (DWORD)-1 for a handle that is no thread.
DWORD ResumeThread(HANDLE hThread);

DWORD GetCurrentThreadId();
// A pseudo-handle that means the calling thread; it needs no CloseHandle.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();

// Processors are bits of a mask, processor n being bit n; every thread
// starts with the process's mask. Returns the thread's previous mask, or 0
// (GetLastError: ERROR_INVALID_PARAMETER) for a mask that is empty or names
// a processor outside the process's.
// Windows takes any thread's handle; here the calling thread's pseudo-handle
// or a thread created suspended and not yet resumed, all the application sets.
DWORD_PTR SetThreadAffinityMask(HANDLE hThread, DWORD_PTR dwThreadAffinityMask);
// Windows keeps one mask for the process; here it is the main thread's as it
// is now (a user may change it with taskset), less what the application chose.
BOOL GetProcessAffinityMask(HANDLE hProcess, DWORD_PTR* lpProcessAffinityMask, DWORD_PTR* lpSystemAffinityMask);
// The processor the calling thread runs on now.
DWORD GetCurrentProcessorNumber();
