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
// A root remembers one file per file system that its job wrote, so that one
// flush per file system brings the job to stable storage.
#pragma once

#include "UniqueFd.h"
#include "WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFolderRoot {
public:
    // A folder that cannot be opened still becomes a root: every call
    // beneath it then fails, as it would have.
    explicit CFolderRoot(LPCWSTR lpFolder);
    ~CFolderRoot();
    CFolderRoot(const CFolderRoot&) = delete;
    CFolderRoot& operator=(const CFolderRoot&) = delete;

    // CFolderFlush(*this).Run(), on the calling thread.
    BOOL Flush();

private:
    friend class CFolderFlush;
    std::uint64_t m_id;
};

// What a root's job wrote, taken from the root at once, so that bringing it
// to stable storage may go on after the root is gone (on a worker that a
// shutdown leaves behind).
class CFolderFlush {
public:
    explicit CFolderFlush(const CFolderRoot& root);
    ~CFolderFlush();
    CFolderFlush(const CFolderFlush&) = delete;
    CFolderFlush& operator=(const CFolderFlush&) = delete;

    // One syncfs per file system the job wrote a file to (cheaper than
    // syncing each file and folder; the folders a job makes hold its files,
    // so they share those file systems). FALSE, with the reason in
    // GetLastError, when one failed: ERROR_WRITE_FAULT for an I/O error,
    // ERROR_DISK_FULL, ERROR_DISK_QUOTA_EXCEEDED, or why the root's folder
    // could not be opened.
    BOOL Run();

private:
    struct File;
    std::vector<File> m_files;
    int m_openError = 0; // the errno that kept the root's folder from being opened
};
