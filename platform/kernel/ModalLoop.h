// The message loop of a modal run (a dialog, a message box, the folder
// chooser): the thread's messages are dispatched until the run is over.
#pragma once

#include <functional>

namespace kernel {

// Dispatches the thread's messages until done() holds. A quit message ends
// the loop and is posted again for the loop outside.
void RunModalLoop(const std::function<bool()>& done);

} // namespace kernel
