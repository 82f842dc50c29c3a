// Files and folders under their Windows names. Every path goes through
// ToNativePath first, so '\' and '/' both separate. Failures leave the
// reason in GetLastError. Beneath a CFolderRoot (FolderRoot.h) they cannot
// leave the root's folder. Windows resolves a relative path against the
// working directory; here the file calls refuse it (ERROR_INVALID_PARAMETER),
// so a folder must be made absolute once, with GetFullPathNameW, where the
// user names it.
#pragma once

#include "WinTypes.h"

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400u;

// INVALID_FILE_ATTRIBUTES when nothing exists under the name. The name itself
// is examined, not what it points to: a symbolic link counts as present (a
// dangling one too) and reports FILE_ATTRIBUTE_REPARSE_POINT, as Windows does
// for its links. READONLY means nobody has write permission.
DWORD GetFileAttributesW(LPCWSTR lpFileName);

// Creates one folder; its parent must exist. ERROR_ALREADY_EXISTS when
// anything, a file included, already has the name.
// Windows applies lpSecurityAttributes; here the folder gets 0777 less the
// umask, as any new folder does, and the argument is ignored.
BOOL CreateDirectoryW(LPCWSTR lpPathName, void* lpSecurityAttributes);

// The absolute form of lpFileName, without touching the file system beyond
// the working directory: a relative name is joined to it, then '.', '..'
// (never above the top) and repeated separators are resolved on paper, and
// '/' separates the levels. The length without the terminating NUL, or, when
// nBufferLength is too small, the size needed with it; 0 with the reason in
// GetLastError. *lpFilePart, when asked for, points at the last level.
// Windows keeps a trailing separator; here it goes, since callers append
// their own.
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);

// The C runtime's access check, through links (beneath a root only those
// that stay beneath it, FolderRoot.h): 0 when the name exists and
// the caller may use it as nMode asks (0 exists, 2 write, 4 read, 6 both),
// else -1. A folder asked for writing must also be searchable, since Windows
// has no such separate right and creating in it needs both. A relative name
// is refused (-1, errno EINVAL), as by every file call of the layer.
int _waccess(LPCWSTR lpPathName, int nMode);
