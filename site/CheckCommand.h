// brevant-site check: the site is a folder that holds install/, or an
// address http[s]://HOST[:PORT] whose files lie below /install/.
#pragma once

#include "CString.h"

// Exit status: 0 nothing fails for a user (warnings allowed), 1 something
// would, 2 the site cannot be reached at all.
int RunCheckCommand(const CString& strSite);
