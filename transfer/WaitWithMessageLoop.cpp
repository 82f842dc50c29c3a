/*
 * Blocks until either the handle signals or a message arrives, empties the message queue, and
 * waits again. Both public waits share this loop and differ only in whether a shutdown ends it.
 */
#include "WaitWithMessageLoop.h"

#include "Handles.h"
#include "Messages.h"
#include "Shutdown.h"
#include "WindowTable.h"

namespace {

BOOL Wait(HANDLE hHandle, bool bUntilShutdown)
{
    // Once the shutdown has begun the handle is only polled, so a worker that has already ended
    // still gives TRUE.
    for (;;) {
        // The shutdown posts to every queue, so this wait wakes for it.
        if (bUntilShutdown && IsShuttingDown())
            return WaitForSingleObject(hHandle, 0) == WAIT_OBJECT_0;
        const DWORD dwResult = MsgWaitForMultipleObjects(1, &hHandle, FALSE, INFINITE, QS_ALLINPUT);
        if (dwResult == WAIT_OBJECT_0)
            return TRUE;
        if (dwResult != WAIT_OBJECT_0 + 1)
            return FALSE;

        MSG msg;
        // Peeking without removing shows the target window first, so the message is fetched and
        // dispatched in that window's own character set.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            const BOOL bUnicode = IsWindowUnicode(msg.hwnd);
            const BOOL bResult = bUnicode ? GetMessageW(&msg, nullptr, 0, 0) : GetMessageA(&msg, nullptr, 0, 0);
            if (bResult > 0) {
                TranslateMessage(&msg);
                if (bUnicode)
                    DispatchMessageW(&msg);
                else
                    DispatchMessageA(&msg);
            }
            // Tested after each message, so a steady stream of them cannot hold back the return.
            if (WaitForSingleObject(hHandle, 0) == WAIT_OBJECT_0)
                return TRUE;
        }
    }
}

} // namespace

BOOL WaitWithMessageLoop(HANDLE hHandle) { return Wait(hHandle, false); }

BOOL WaitWithMessageLoopUntilShutdown(HANDLE hHandle) { return Wait(hHandle, true); }
