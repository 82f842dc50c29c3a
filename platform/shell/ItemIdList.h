// Inside the shell part: item lists as blocks of the task allocator.
#pragma once

#include "CString.h"
#include "ShlObj.h"

// Null when out of memory.
PIDLIST_ABSOLUTE CreateItemIdList(const CString& path);
