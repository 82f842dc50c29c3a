/*
 * Runs a folder flush on a worker thread while the calling thread keeps dispatching messages, then
 * returns the outcome as a BOOL plus the last-error value. Both threads hold a reference to one
 * state object, so whichever lets go last frees it. The caller reads the result only after the
 * thread's handle has signalled.
 */
#include "FlushFolderRoot.h"

#include "FolderRoot.h"
#include "Handles.h"
#include "Threads.h"
#include "WaitWithMessageLoop.h"

#include <memory>

namespace {

inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;

// Shared by the job and the worker: a job that stops waiting leaves it to the worker.
struct FlushState {
    explicit FlushState(const CFolderRoot& root) : m_flush(root) {}
    CFolderFlush m_flush;
    BOOL m_bFlushed = FALSE;
    DWORD m_dwError = ERROR_SUCCESS;
};

DWORD FlushThreadStart(LPVOID pParam)
{
    const std::unique_ptr<std::shared_ptr<FlushState>> pHandoff(static_cast<std::shared_ptr<FlushState>*>(pParam));
    FlushState& state = **pHandoff;
    state.m_bFlushed = state.m_flush.Run();
    // The last error belongs to each thread, so the reason is saved here for the caller to set
    // again.
    state.m_dwError = state.m_bFlushed ? ERROR_SUCCESS : GetLastError();
    return 0;
}

} // namespace

BOOL FlushFolderRoot(const CFolderRoot& root)
{
    const auto pState = std::make_shared<FlushState>(root);
    // Carries a reference through the raw thread parameter; the worker deletes it, or the branch
    // below does when no thread starts.
    auto* pHandoff = new std::shared_ptr<FlushState>(pState);
    HANDLE hThread = CreateThread(nullptr, 0, FlushThreadStart, pHandoff, 0, nullptr);
    if (!hThread) {
        delete pHandoff;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const BOOL bEnded = WaitWithMessageLoopUntilShutdown(hThread);
    CloseHandle(hThread);
    if (!bEnded) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    SetLastError(pState->m_dwError);
    return pState->m_bFlushed;
}
