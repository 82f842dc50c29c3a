/*
 * Callers' handles are resolved through the kernel's handle table, and a failed call leaves its
 * reason in a per-thread error value that a later success does not reset.
 */
#include "Handles.h"

#include "KernelObject.h"

#include <chrono>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

BOOL CloseHandle(HANDLE hObject)
{
    if (!kernel::RemoveHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    const auto object = kernel::LookupHandle(hHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // With INFINITE this deadline, some 49 days ahead, is ignored; 0 only polls the state.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    return object->WaitUntil(deadline, dwMilliseconds == INFINITE) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
