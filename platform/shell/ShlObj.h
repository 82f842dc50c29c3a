// The shell's folder browser. SHBrowseForFolderW shows a folder chooser and
// returns an item list naming the chosen folder (null when cancelled);
// SHGetPathFromIDListW turns it into a path; the caller frees the item list
// with CoTaskMemFree. While a CFolderChooserScript (FolderBrowserTesting.h)
// is active the chooser is not shown and takes the script's answer instead.
#pragma once

#include "TaskMemory.h"
#include "WinTypes.h"

// An item list here holds just the chosen folder's path.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

using BFFCALLBACK = int (*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName; // MAX_PATH characters: receives the chosen folder's own name
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;

// The chooser offers file-system folders only, so this flag always holds.
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;

// Runs the chooser in a message loop of the calling thread (the GUI thread)
// until the user confirms or cancels. A WM_QUIT that arrives meanwhile closes
// the chooser, is posted again and the call returns null.
// Windows disables hwndOwner and calls lpfn; here the chooser has no owner
// and no callback, because the application uses neither. A pidlRoot only
// sets the folder the chooser starts in.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi);

// Writes the item's path into pszPath, a buffer of MAX_PATH characters.
// FALSE (and an empty pszPath) for a null item or a path that does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);

// Windows' flags of SHGetPathFromIDListEx: only the default, a file-system path.
enum GPFIDL_FLAGS : UINT { GPFIDL_DEFAULT = 0x0000 };

// The longest path, in characters and the NUL, that Windows' wide file calls
// take (32767 and the NUL); a buffer of it holds any folder the chooser returns.
inline constexpr DWORD kMaxLongPath = 32768;

// As SHGetPathFromIDListW, into a buffer of cchPath characters.
BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath, DWORD cchPath, GPFIDL_FLAGS uOpts);
