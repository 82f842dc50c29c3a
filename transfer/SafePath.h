// Names that come from the server are relative paths below a folder of ours.
// This tells whether one stays inside that folder when both '\' and '/'
// separate: not absolute, no drive, no ".." that climbs above the folder,
// and no NUL character that would cut the name short.
#pragma once

#include "CString.h"

bool StaysInsideFolder(const CString& strRelativePath);
