// A site read straight from the folder that holds install/, as a web server
// that follows links would serve it.
#pragma once

#include "ISiteFiles.h"

#include <filesystem>

class CFolderSite : public ISiteFiles {
public:
    explicit CFolderSite(const CString& strFolder);

    // FALSE when the folder does not exist or holds no install/ folder.
    BOOL IsReachable(CString& strReason) const;

    CSiteFile FetchSmall(const CString& strName) override;
    CSiteFile FetchFile(const CString& strName) override;
    CString Describe() const override { return m_strFolder; }

private:
    CSiteFile Find(const CString& strName, bool bSmall) const;

    CString m_strFolder;
    std::filesystem::path m_install;
};
