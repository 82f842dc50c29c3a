// Layer-internal: where the file calls find the folder that holds a path's
// last name. For a path beneath a root (FolderRoot.h) that folder is opened
// beneath the root's descriptor, and the call then works on the last name
// alone, relative to it, so nothing on the way can lead it outside. Any other
// absolute path is used as it is; a relative one is refused.
#pragma once

#include "Result.h"
#include "UniqueFd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kernel {

class CParentFolder {
public:
    CParentFolder() = default;
    CParentFolder(const CParentFolder&) = delete;
    CParentFolder& operator=(const CParentFolder&) = delete;

    // Fails with EXDEV for a path that would leave its root, EINVAL for a
    // relative path.
    Result<void> Open(const std::string& nativePath);

    // For the *at calls: the folder, and where a name goes relative to it.
    int Fd() const;
    std::string Place(std::string_view name) const { return m_prefix + std::string(name); }
    // The last name of the path.
    const std::string& Name() const { return m_name; }
    // The path ends with a separator, "." or "..": it can only name a folder.
    bool NamesFolder() const { return m_namesFolder; }
    // Largest size a file created here may reach; 0 for no limit.
    std::uint64_t SizeLimit() const { return m_limit; }
    // The job's root that holds the path (FolderRoot.h); 0 beneath none or the temporary folder.
    std::uint64_t RootId() const { return m_rootId; }
    // Opened beneath a root (the temporary folder included).
    bool Beneath() const { return m_fd.Get() >= 0 || m_root; }

private:
    UniqueFd m_fd;
    // The root's own descriptor, held while it serves as the folder.
    std::shared_ptr<const UniqueFd> m_root;
    std::uint64_t m_rootId = 0;
    std::string m_prefix;
    std::string m_name;
    bool m_namesFolder = false;
    std::uint64_t m_limit = 0;
};

// What the path itself names, as O_PATH, with its links followed; beneath a
// root only while they stay beneath it, on the root's terms.
Result<UniqueFd> OpenThroughLinks(const std::string& nativePath);

// renameat within one folder, seen by the file-call trace (FolderRootTesting.h).
Result<void> RenameInFolder(const CParentFolder& folder, const std::string& from, const std::string& to,
                            const std::string& targetPath);

// Gives the unnamed file open as fd (O_TMPFILE) the name in the folder; fails
// with EEXIST where the name is taken. Seen by the trace as the file's move
// into place when targetPath is not empty.
Result<void> LinkInFolder(const CParentFolder& folder, int fd, const std::string& name,
                          const std::string& targetPath);

// Keeps a descriptor of the file open as fd, a file the job of its root has
// just put in place at targetPath, unless the root already keeps one on the
// same file system: what CFolderFlush syncs.
void NoteWrittenFile(const CParentFolder& folder, int fd, const std::string& targetPath);

// Makes the private temporary folder, already opened as fd, a
// root for the rest of the run whose files are held to kMaxTempFileBytes.
// Called on every use; a folder that was replaced meanwhile is opened anew.
void AdoptTempRoot(const std::string& nativePath, UniqueFd fd);

} // namespace kernel
