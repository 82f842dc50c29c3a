// Not in Windows: a folder that the layer's file calls beneath it cannot
// leave, whatever is already on disk.
//
// While a CFolderRoot lives, every folder creation, file creation, rename and
// attribute lookup of the layer on a path that lies, as written, beneath the
// folder is resolved beneath the folder as it was opened when the root was
// made: '..' stops at it, and a symbolic link is followed only while it stays
// beneath it (an absolute link is refused, even one that points back inside).
// A call that would have to pass a link out fails with ERROR_ACCESS_DENIED
// and touches nothing. When two roots hold a path, the longer one counts.
// The temporary folder is such a root for the whole run (TempPath.h).
#pragma once

#include "WinTypes.h"

#include <cstdint>

class CFolderRoot {
public:
    // A folder that cannot be opened still becomes a root: every call
    // beneath it then fails, as it would have.
    explicit CFolderRoot(LPCWSTR lpFolder);
    ~CFolderRoot();
    CFolderRoot(const CFolderRoot&) = delete;
    CFolderRoot& operator=(const CFolderRoot&) = delete;

    // Brings what was written on the folder's file system to stable storage
    // (one syncfs: cheaper than syncing each file and folder). FALSE, with
    // the reason in GetLastError, when that failed.
    BOOL Flush();

private:
    std::uint64_t m_id;
};
