#include "CFolderSite.h"

#include "FileLimits.h"

#include <unistd.h>

namespace fs = std::filesystem;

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
    const fs::path path = m_install / fs::path(strName.ToUtf8()).relative_path();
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
