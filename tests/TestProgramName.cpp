// Linked into every test program. They stand in for brevant: what they leave
// on disk and send is checked against what brevant leaves and sends, so they
// carry its name from the start (AppName.h). A test of the name sets others.
#include "AppName.h"

namespace {

[[maybe_unused]] const bool g_named = (AfxSetAppName(u"brevant"), true);

} // namespace
