// brevant-site check: reads a site the way the client will (its catalogue,
// its pictures, the manifests of every product and the files they name) and
// reports, line by line, everything that would fail or surprise a user. The
// catalogue's name, the family, the line and field rules, the paths the
// client refuses and the picture decoder are the client's own.
#pragma once

#include "CSiteReport.h"
#include "CString.h"
#include "ISiteFiles.h"
#include "Sha256.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CSiteChecker {
public:
    CSiteChecker(ISiteFiles& files, CSiteReport& report) : m_files(files), m_report(report) {}

    // FALSE when the site cannot be reached at all, with the reason.
    BOOL Run(CString& strUnreachable);

    int GetProductCount() const { return static_cast<int>(m_products.size()); }
    int GetManifestCount() const { return static_cast<int>(m_manifests.size()); }
    int GetFileCount() const { return static_cast<int>(m_remoteFiles.size()); }

private:
    struct CProductLine {
        int m_nLine = 0;
        CString m_strPicture;
        CString m_strCDManifest;
        CString m_strProductManifest;
    };
    struct CRemoteFile {
        CSiteFile::Result m_result = CSiteFile::Result::Failed;
        CString m_strReason;
        BOOL m_bHashed = FALSE;
        SHA256_DIGEST m_digest{};
    };
    // What one manifest has made of the user's folder so far, each path with
    // '/' and the line that made it.
    struct CLocalFolders {
        std::map<std::u16string, int> m_made{{std::u16string(), 0}};
        std::map<std::u16string, int> m_written;
    };

    BOOL CheckCatalog(CString& strUnreachable);
    void CheckCatalogLine(const CString& strLine, int nLine);
    void CheckPicture(const CProductLine& product);
    void CheckManifestNames(const CProductLine& product);
    void FetchManifest(const CString& strName, const CString& strWhich, int nLine);
    void CheckManifest(const CString& strName, const std::string& strPath);
    void CheckEntry(const CString& strManifest, int nLine, const CString& strLine, CLocalFolders& folders);
    void CheckLocalPath(const CString& strManifest, int nLine, const CString& strLocal, CLocalFolders& folders);
    void CheckRemoteFile(const CString& strManifest, int nLine, const CString& strRemote, const CString& strSha256);
    void CheckPictures();
    BOOL CheckLocalLength(const CString& strManifest, int nLine, const CString& strLocal, const CString& strResolved);
    // Reports what fails a user where it does (m_bUserFails), and as a
    // warning, with m_strWhyNoFailure, where it does not.
    void Fail(const CString& strFile, int nLine, const CString& strText);
    // Reports a file that is not Ready, through Fail; FALSE then.
    BOOL ReportUnready(const CSiteFile& file, const CString& strFile, int nLine, const CString& strWhat);

    BOOL m_bUserFails = TRUE;
    CString m_strWhyNoFailure;
    ISiteFiles& m_files;
    CSiteReport& m_report;
    std::vector<CProductLine> m_products;
    std::set<std::u16string> m_pictures;
    // Manifests by name, in the order the catalogue names them, with where
    // the fetched copy lies; empty when it could not be had.
    std::vector<std::pair<CString, std::string>> m_manifests;
    std::map<std::u16string, CRemoteFile> m_remoteFiles;
};
