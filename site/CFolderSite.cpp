/*
 * Answers requests for site files from a local folder, in the way a web server would answer them.
 * FetchSmall and FetchFile both go through Find, which turns the name into a path below install/
 * and returns at the first test that decides the result. Nothing is copied: a Ready answer carries
 * the path of the file in the folder itself.
 */
#include "CFolderSite.h"

#include "FileLimits.h"

#include <unistd.h>

#include <cctype>
#include <string>

namespace fs = std::filesystem;

namespace {

// The path a web server looks up for an address the client composes from
// the name: the query or fragment cut off, %XX escapes decoded.
std::string ServedPath(const CString& strName)
{
    std::string name = strName.ToUtf8();
    // Cut before decoding, so that an escaped mark stays part of the name: "a%3Fb?x" becomes
    // "a%3Fb" here and "a?b" after the loop.
    name = name.substr(0, name.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto hex = [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
        };
        // A '%' without two hex digits after it is kept as it stands, so "5%" and "%zz" pass
        // unchanged.
        if (name[i] == '%' && i + 2 < name.size() && hex(name[i + 1]) >= 0 && hex(name[i + 2]) >= 0) {
            path += static_cast<char>(hex(name[i + 1]) * 16 + hex(name[i + 2]));
            i += 2;
        } else {
            path += name[i];
        }
    }
    return path;
}

} // namespace

CFolderSite::CFolderSite(const CString& strFolder)
    : m_strFolder(strFolder), m_install(fs::path(strFolder.ToUtf8()) / "install")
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
    // relative_path() drops a leading slash; joined as an absolute path, the name would replace
    // m_install instead of extending it.
    const fs::path path = m_install / fs::path(ServedPath(strName)).relative_path();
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
    if (bSmall && fs::file_size(path, ec) > kMaxTempFileBytes) {
        file.m_result = CSiteFile::Result::TooLarge;
        return file;
    }
    file.m_result = CSiteFile::Result::Ready;
    file.m_strPath = path.string();
    return file;
}
