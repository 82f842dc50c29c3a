// The user's temporary folder: a folder of the program's own for the calling
// user inside $TMPDIR, named <name>-<uid> after the program (AppName.h),
// private to that user. /tmp stands in when TMPDIR does not name an existing
// folder by an absolute UTF-8 path without '\'. The folder is created with
// mode 0700 on first use. When it is a symbolic link, not a folder, owned by
// someone else, writable by group or others, or not ours to open, it is left
// alone and a fresh private folder beside it (mkdtemp) serves this run. The folder is a
// root (FolderRoot.h) whose files are held to kMaxTempFileBytes. The path is
// UTF-8 and ends with '/'.
#pragma once

#include "WinTypes.h"

// Windows' return convention: the length without the terminating NUL, or the
// size the buffer needs (NUL included) when it is too small, in which case
// the buffer is left alone; 0 on failure, with the reason in GetLastError.
// Windows only names the folder; here it is also created and checked, because
// a shared /tmp lets other users plant names in it.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
