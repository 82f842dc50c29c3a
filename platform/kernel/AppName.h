// The program's name, the one the layer writes wherever what it makes shows
// who made it: the per-user temporary folder ($TMPDIR/<name>-<uid>,
// TempPath.h), the hidden names of partial downloads beside their targets
// (".<file>.<name>-XXXXXX") and the User-Agent of every transfer.
//
// Setting it: CWinApp does, from its m_strAppName, when it is made and again
// in AfxWinMain. A program without a CWinApp calls AfxSetAppName once at
// start, before its first file call or transfer. Until then the name is the
// executable's file name without its extension, the name a CWinApp given
// none takes.
#pragma once

#include "WinTypes.h"

#include <string>

// Thread-safe; the text stays valid until the process ends.
const WCHAR* AfxGetAppName();

// Not in the framework, whose name comes only from its CWinApp; here a
// program without one needs a way too. Null or empty: the executable's name.
void AfxSetAppName(const WCHAR* lpszAppName);

namespace kernel {

// The name in UTF-8, for file names and headers.
std::string AppNameUtf8();

} // namespace kernel
