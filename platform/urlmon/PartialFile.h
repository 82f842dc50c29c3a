// The file a download writes into: a new file in the target's folder that
// becomes the target only through Commit. Destroyed uncommitted, it leaves
// nothing behind and never touches an existing target.
#pragma once

#include "CParentFolder.h"
#include "LivePartialFiles.h"
#include "UniqueFd.h"
#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace urlmon {

class PartialFile {
public:
    PartialFile() = default;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile();

    // An unnamed file (O_TMPFILE) in the target's folder where its file system
    // has them; otherwise ".<name>.<program>-XXXXXX" there, or
    // ".<program>-XXXXXXXXXXXX" when that would be longer than a name may be,
    // <program> being the program's name (AppName.h).
    // Beneath a root the folder is opened beneath it (CParentFolder.h). While
    // the file has such a name, a second signal removes it too.
    HRESULT Create(const std::string& target);
    HRESULT Write(const char* data, std::size_t size);
    // Flushes and closes the file and puts it in place: an unnamed file takes
    // a free target name at once; over an existing target it is named beside
    // it first and renamed over it, as a named file is. Beneath a job's root
    // the root then keeps the file for its flush (FolderRoot.h).
    HRESULT Commit();

    std::uint64_t Size() const { return m_size; }
    // Largest size the file may reach; 0 for no limit.
    std::uint64_t SizeLimit() const { return m_folder.SizeLimit(); }

private:
    std::string NewPartialName() const;
    // Tries take (a kernel::Result<void>) with fresh partial names until one
    // is free; keeps the name taken.
    template <class Take>
    HRESULT TakePartialName(Take take);
    HRESULT CreateNamed();
    HRESULT NameBesideTarget();
    HRESULT WriteAll(const char* data, std::size_t size);
    HRESULT Flush();
    void Discard();

    kernel::CParentFolder m_folder;
    std::string m_target;
    std::string m_partial; // its name in m_folder, empty while unnamed and once committed or removed
    kernel::CLivePartialFile m_live; // m_partial, for a second signal to remove
    UniqueFd m_fd;
    std::uint64_t m_size = 0;
    // Coalesces small pieces of the body into large writes.
    std::vector<char> m_buffer;
};

} // namespace urlmon
