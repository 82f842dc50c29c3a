// Names that come from the server are relative paths below a folder of ours.
// These tell whether one stays inside that folder when both '\' and '/'
// separate: not absolute, no drive, no ".." that climbs above the folder,
// and no NUL character that would cut the name short.
#pragma once

#include "CString.h"

bool StaysInsideFolder(const CString& strRelativePath);

// A remote name stays below the server's base path: its '/' levels, with
// "." and ".." resolved as a server resolves them, never climb above it
// ('\' is no separator in an address).
bool StaysBelowBase(const CString& strRemotePath);

// The same test, and the path with its "." and ".." levels resolved on
// paper, whatever the names are on disk: "a\..\b.txt" is "b.txt". Each level
// that stays keeps the separator that followed it (a run of separators is
// one, '\' when it holds one), so "sub/./f.txt" is "sub/f.txt", and a path
// that named a folder still ends with its separator. Since only '\' makes
// folders (CreateDirectoryTree), dot levels never change which are made.
bool ResolveInsideFolder(const CString& strRelativePath, CString& strResolved);

// Why a manifest entry's local path cannot be written, as the job and
// brevant-site check both judge it: ResolveInsideFolder's refusals, and a
// path that, resolved, names the folder itself or ends with a separator,
// which can only name a folder ("." "q\" "q\." "q\r\.."), not a file.
enum class LocalPathFault { None, HoldsNul, Absolute, Drive, ClimbsOut, NamesNoFile };
LocalPathFault ResolveLocalFile(const CString& strLocalPath, CString& strResolved);
