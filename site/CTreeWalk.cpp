/*
 * Lists the regular files below a folder by recursive descent, following links whose target stays
 * inside. Walk resolves the root first, because Inside and the loop check compare canonical paths.
 * Visit then carries two trails: levels, the names as seen from the root, and ancestors, the real
 * folders it is currently within. A refused entry is recorded in m_problems and the walk goes on
 * with the next.
 */
#include "CTreeWalk.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

CTreeWalk::CTreeWalk(fs::path folder) : m_folder(std::move(folder)) {}

BOOL CTreeWalk::Walk(std::vector<CTreeFile>& files)
{
    std::error_code ec;
    m_root = fs::canonical(m_folder, ec);
    if (ec) {
        Refuse(m_folder, ec.message().c_str());
        return FALSE;
    }
    std::vector<fs::path> ancestors{m_root};
    Visit(m_root, {}, ancestors, files);
    return m_problems.empty();
}

bool CTreeWalk::Inside(const fs::path& canonical) const
{
    // Compares whole path components, not characters: root /a/b holds /a/b/c but not /a/bc. The
    // root itself counts as inside.
    return std::mismatch(m_root.begin(), m_root.end(), canonical.begin(), canonical.end()).first == m_root.end();
}

void CTreeWalk::Refuse(const fs::path& path, const char* reason)
{
    m_problems.push_back(CString::FromUtf8(path.string()) + u": " + CString::FromUtf8(reason));
}

void CTreeWalk::Visit(const fs::path& folder, const std::vector<std::string>& levels, std::vector<fs::path>& ancestors,
                      std::vector<CTreeFile>& files)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        Refuse(folder, ec.message().c_str());
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        std::vector<std::string> named = levels;
        named.push_back(path.filename().string());
        // Looks at the entry itself without following it; the status taken further down is that of
        // the target.
        const fs::file_status own = it->symlink_status(ec);
        if (ec) {
            Refuse(path, ec.message().c_str());
            ec.clear();
            continue;
        }
        fs::path target = path;
        if (fs::is_symlink(own)) {
            // Resolves a whole chain of links to its final target, so a link to a link is judged
            // by where it ends.
            target = fs::canonical(path, ec);
            if (ec) {
                ec.clear();
                Refuse(path, "a link that leads nowhere");
                continue;
            }
            if (!Inside(target)) {
                Refuse(path, "a link that leads outside the folder");
                continue;
            }
        }
        const fs::file_status status = fs::status(target, ec);
        if (ec) {
            Refuse(path, ec.message().c_str());
            ec.clear();
            continue;
        }
        if (fs::is_directory(status)) {
            // folder is already canonical, so adding the name of a real subfolder keeps the path
            // canonical and comparable with the ancestors.
            const fs::path real = fs::is_symlink(own) ? target : folder / path.filename();
            // Only the folders on the current path count, not all those visited. Two links to one
            // folder are both listed, while a link in root/a back to root is refused.
            if (std::find(ancestors.begin(), ancestors.end(), real) != ancestors.end()) {
                Refuse(path, "a link to a folder that holds it: the tree would never end");
                continue;
            }
            ancestors.push_back(real);
            Visit(real, named, ancestors, files);
            ancestors.pop_back();
        } else if (fs::is_regular_file(status)) {
            // For a link x.txt to data/y.txt the levels say x.txt and the path leads to
            // data/y.txt.
            files.push_back({std::move(named), target});
        }
    }
    // A failed increment sets ec and turns the iterator into the end iterator, so a listing that
    // broke off halfway is reported here.
    if (ec)
        Refuse(folder, ec.message().c_str());
}
