// Names that come from the server are relative paths below a folder of ours.
// These tell whether one stays inside that folder when both '\' and '/'
// separate: not absolute, no drive, no ".." that climbs above the folder,
// and no NUL character that would cut the name short.
#pragma once

#include "CString.h"

bool StaysInsideFolder(const CString& strRelativePath);

// The same test, and the path with its "." and ".." levels resolved on paper,
// whatever the names are on disk: "a\..\b.txt" is "b.txt". A path without
// such levels comes back as written; a resolved one has '\' between its
// levels and ends with '\' when it named a folder.
bool ResolveInsideFolder(const CString& strRelativePath, CString& strResolved);
