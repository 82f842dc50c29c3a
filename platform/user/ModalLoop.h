// Inside the layer: the message loop that runs while a Qt dialog of the shell
// part (message box, folder chooser) is open on the GUI thread.
#pragma once

#include <functional>

namespace user {

// Dispatches the thread's messages until done() holds. A quit message ends
// the loop and is posted again for the loop outside.
void RunModalLoop(const std::function<bool()>& done);

} // namespace user
