/*
 * Alternates done() with fetching and dispatching one message, so a changed answer is noticed only
 * after GetMessageW has returned and its message was dispatched.
 */
#include "ModalLoop.h"

#include "Messages.h"

namespace kernel {

void RunModalLoop(const std::function<bool()>& done)
{
    while (!done()) {
        MSG msg;
        const BOOL result = GetMessageW(&msg, nullptr, 0, 0);
        if (result == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (result < 0)
            return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace kernel
