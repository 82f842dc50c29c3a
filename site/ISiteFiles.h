// Where brevant-site check reads a site's files from: a folder that holds
// install/, or a server, fetched as the client fetches. Names are relative
// to install/, as the catalogue and the manifests write them.
#pragma once

#include "CString.h"

#include <string>

struct CSiteFile {
    enum class Result { Ready, Missing, NotAFile, TooLarge, Failed, Unreachable };

    Result m_result = Result::Failed;
    // Ready: a local file to read; the source removes it with itself or at
    // the next Fetch of the same kind.
    std::string m_strPath;
    // Failed, Unreachable: why, in a few words.
    CString m_strReason;
};

class ISiteFiles {
public:
    virtual ~ISiteFiles() = default;

    // A file the client takes into its temporary folder (the catalogue, a
    // picture, a manifest), held to the client's limit for such files.
    virtual CSiteFile FetchSmall(const CString& strName) = 0;
    // A product file, of any size.
    virtual CSiteFile FetchFile(const CString& strName) = 0;
    // The site as the user named it, for the summary.
    virtual CString Describe() const = 0;
};
