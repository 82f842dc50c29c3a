// A site fetched from its server below /install/, with the client's own
// transfer code and certificate rules, into folders private to this run:
// the catalogue, pictures and manifests into one inside the client's
// temporary folder, so the client's limit for them holds; product files,
// one at a time, into one of their own, where no limit applies.
#pragma once

#include "CPrivateFolder.h"
#include "CServerLocation.h"
#include "ISiteFiles.h"
#include "ServerAddress.h"

#include <memory>
#include <string>

class CServerSite : public ISiteFiles {
public:
    explicit CServerSite(const CServerAddress& address);

    // FALSE when no private folder can be made.
    BOOL IsReady(CString& strReason) const;

    CSiteFile FetchSmall(const CString& strName) override;
    CSiteFile FetchFile(const CString& strName) override;
    CString Describe() const override;

private:
    CSiteFile Fetch(const CString& strName, const std::filesystem::path& target);
    // Fetched files are named by number: names from the site never reach the disk.
    std::string NextName();

    CServerLocation m_server;
    std::unique_ptr<CPrivateFolder> m_pSmallFolder;
    std::unique_ptr<CPrivateFolder> m_pFileFolder;
    int m_nFetched = 0;
    std::filesystem::path m_lastFile;
};
