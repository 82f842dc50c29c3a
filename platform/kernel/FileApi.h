// Files and folders under their Windows names. Every path goes through
// ToNativePath first, so '\' and '/' both separate. Failures leave the
// reason in GetLastError. Beneath a CFolderRoot (FolderRoot.h) they cannot
// leave the root's folder.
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

// The C runtime's access check, through links: 0 when the name exists and
// the caller may use it as nMode asks (0 exists, 2 write, 4 read, 6 both),
// else -1. A folder asked for writing must also be searchable, since Windows
// has no such separate right and creating in it needs both.
int _waccess(LPCWSTR lpPathName, int nMode);
