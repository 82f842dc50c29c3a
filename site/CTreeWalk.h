// Every regular file below a folder, as a web server that follows links
// serves them. A link inside the folder to a file or a folder inside it is
// followed, and what it reaches is listed under the link's own path; a link
// that leads outside the folder or nowhere is refused, and so is a link to a
// folder that holds it (a loop, which has no last file). Pipes, sockets and
// devices are not files a server sends, and are left out.
//
// The walk goes from descriptor to descriptor (openat), never by a whole
// path, so a tree of any depth is walked, however far past PATH_MAX; each
// level open costs one descriptor. Where a folder or link lies is told by
// its device and inode, walking up through "..".
#pragma once

#include "CString.h"
#include "UniqueFd.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CTreeWalk {
public:
    // strShown: the folder as the publisher named it, for the messages;
    // strFolder: its absolute form, which the walk opens.
    CTreeWalk(std::string strShown, std::string strFolder);

    // Calls onFile for each file, in no set order, with the names from the
    // folder down (bytes as on disk) and the file opened for reading. FALSE
    // when anything was refused; every refusal is in GetProblems.
    using FileSink = std::function<void(const std::vector<std::string>& levels, int fd)>;
    BOOL Walk(const FileSink& onFile);
    const std::vector<CString>& GetProblems() const { return m_problems; }

    // The path shown for a file below the folder: the folder as named, the
    // levels after it, bytes that are no UTF-8 and control characters
    // escaped, a very long path cut in its middle.
    std::string Shown(const std::vector<std::string>& levels) const;

private:
    using Identity = std::pair<dev_t, ino_t>;
    struct CLevel;

    bool Inside(int folderFd) const;
    void Refuse(const std::vector<std::string>& levels, const char* reason);

    std::string m_strShown;
    std::string m_strFolder;
    Identity m_root{};
    std::vector<CString> m_problems;
};
