/*
 * Answers requests for a site's files from a local folder, with the results a web server would
 * give. Both fetches go through Find and differ only in the size limit. ServedPath turns the
 * requested name into a path below install/; that path is then tested for existence, kind, read
 * permission and, for small files, size, and the first test that fails decides the result. Nothing
 * is copied: a Ready result names the file where it lies.
 */
#include "CFolderSite.h"

#include "FileLimits.h"
#include "LocalFolders.h"

#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

namespace fs = std::filesystem;

std::string ServedPath(const CString& strName)
{
    std::string name = strName.ToUtf8();
    name = name.substr(0, name.find_first_of("?#"));
    // The client's transfer resolves "." and ".." before it asks; servers
    // take a run of '/' as one.
    std::vector<std::string> levels;
    bool bFolder = false;
    std::size_t start = 0;
    // The bound is <= so that an ending '/' yields one last empty level: "a/" gives "a", then "",
    // and that empty level marks the name as a folder's.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string level = name.substr(start, end - start);
        bFolder = level.empty() || level == "." || level == "..";
        // A ".." with no level left to drop is passed over by both branches: "../a" gives "a", as
        // "a/../b" gives "b".
        if (level == ".." && !levels.empty())
            levels.pop_back();
        else if (!bFolder)
            levels.push_back(level);
        start = end + 1;
    }
    std::string joined;
    for (const std::string& level : levels)
        joined += (joined.empty() ? "" : "/") + level;
    if (bFolder && !joined.empty())
        joined += '/';
    const auto hex = [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
    };
    std::string path;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        // A '%' without two hex digits after it stays as it is: "a%20b" becomes "a b", while "50%"
        // and "a%4" are unchanged.
        if (joined[i] == '%' && i + 2 < joined.size() && hex(joined[i + 1]) >= 0 && hex(joined[i + 2]) >= 0) {
            path += static_cast<char>(hex(joined[i + 1]) * 16 + hex(joined[i + 2]));
            i += 2;
        } else {
            path += joined[i];
        }
    }
    return path;
}


CFolderSite::CFolderSite(const CString& strFolder)
    : m_strFolder(strFolder), m_install(fs::path(MakeFolderAbsolute(strFolder).ToUtf8()) / "install")
{
}

BOOL CFolderSite::IsReachable(CString& strReason) const
{
    std::error_code ec;
    if (!fs::is_directory(m_install.parent_path(), ec)) {
        strReason = u"not a folder";
        return FALSE;
    }
    if (!fs::is_directory(m_install, ec)) {
        strReason = u"no install/ folder in it";
        return FALSE;
    }
    return TRUE;
}

CSiteFile CFolderSite::FetchSmall(const CString& strName) { return Find(strName, true); }

CSiteFile CFolderSite::FetchFile(const CString& strName) { return Find(strName, false); }

CSiteFile CFolderSite::Find(const CString& strName, bool bSmall) const
{
    CSiteFile file;
    const fs::path path = m_install / ServedPath(strName);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        file.m_result = CSiteFile::Result::Missing;
        return file;
    }
    if (!fs::is_regular_file(status)) {
        file.m_result = CSiteFile::Result::NotAFile;
        return file;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        file.m_result = CSiteFile::Result::Failed;
        file.m_strReason = u"cannot be read: a server could not send it either";
        return file;
    }
    // Only small files are held to the limit; FetchFile passes false and takes a file of whatever
    // size.
    if (bSmall && fs::file_size(path, ec) > kMaxTempFileBytes) {
        file.m_result = CSiteFile::Result::TooLarge;
        return file;
    }
    file.m_result = CSiteFile::Result::Ready;
    file.m_strPath = path.string();
    return file;
}
