// Every regular file below a folder, as a web server that follows links
// serves them. A link inside the folder to a file or a folder inside it is
// followed, and what it reaches is listed under the link's own path; a link
// that leads outside the folder or nowhere is refused, and so is a link to a
// folder that holds it (a loop, which has no last file). Pipes, sockets and
// devices are not files a server sends, and are left out.
#pragma once

#include "CString.h"

#include <filesystem>
#include <string>
#include <vector>

struct CTreeFile {
    // The names from the folder down to the file, as bytes on disk.
    std::vector<std::string> m_levels;
    // Where the bytes are read from: the file itself, or a link's target.
    std::filesystem::path m_path;
};

class CTreeWalk {
public:
    explicit CTreeWalk(std::filesystem::path folder);

    // FALSE when anything was refused; every refusal is in GetProblems.
    BOOL Walk(std::vector<CTreeFile>& files);
    const std::vector<CString>& GetProblems() const { return m_problems; }

private:
    void Visit(const std::filesystem::path& folder, const std::vector<std::string>& levels,
               std::vector<std::filesystem::path>& ancestors, std::vector<CTreeFile>& files);
    bool Inside(const std::filesystem::path& canonical) const;
    void Refuse(const std::filesystem::path& path, const char* reason);

    std::filesystem::path m_folder;
    std::filesystem::path m_root;
    std::vector<CString> m_problems;
};
