// Layer-internal: the processors a thread of the process may run on. A
// system thread inherits its creator's set; a thread the layer starts for
// itself, beside a worker the application placed, takes the process's again.
#pragma once

namespace kernel {

// Applies the process's set as it is now (the main thread's, less what the
// application chose for it) to the calling system thread.
void UseProcessAffinity();

} // namespace kernel
