// A site read straight from the folder that holds install/, as a web server
// that follows links would serve it.
#pragma once

#include "ISiteFiles.h"

#include <filesystem>
#include <string>

// The path below install/ that a web server looks up for the address the
// client composes from a name: the query or fragment cut off, "." and ".."
// resolved and runs of '/' taken as one, %XX escapes decoded. Empty, or
// ending with '/', for a name that can only reach a folder.
std::string ServedPath(const CString& strName);

class CFolderSite : public ISiteFiles {
public:
    // strFolder as the publisher named it; the files are read through its
    // absolute form, since the layer's file calls refuse relative paths.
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
