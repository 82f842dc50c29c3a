// Not in Windows: the named partial files that transfers are writing, kept
// where a signal handler can reach them. A second SIGTERM, SIGINT or SIGHUP
// ends the process at once (Shutdown.h); the handler first removes each of
// these files, so even that end leaves none behind. The table has a fixed
// size and takes no lock: a file it has no room for is still removed by its
// transfer, only not by a second signal.
#pragma once

#include <string>

namespace kernel {

class CLivePartialFile {
public:
    CLivePartialFile() = default;
    ~CLivePartialFile() { Clear(); }
    CLivePartialFile(const CLivePartialFile&) = delete;
    CLivePartialFile& operator=(const CLivePartialFile&) = delete;

    // The file at name relative to folderFd (or an absolute name with
    // AT_FDCWD) is live; folderFd must stay open until Clear. Borrowed as a
    // plain int: the signal handler can read nothing else.
    void Set(int folderFd, const std::string& name);
    // It is gone: renamed into place or removed.
    void Clear();

private:
    int m_slot = -1;
};

// Removes every live partial file. Async-signal-safe.
void RemoveLivePartialFiles();

} // namespace kernel
