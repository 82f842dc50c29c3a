#include "CDItem.h"
#include "CProduct.h"
#include "CProductCD.h"
#include "CServerLocation.h"
#include "CatalogText.h"
#include "DeleteRecords.h"
#include "DownloadFile.h"
#include "LocalFolders.h"
#include "SafePath.h"

#include <memory>

CProductCD* CProduct::LoadProductCD(CServerLocation* pServer, bool bCDManifest)
{
    auto pProductCD = std::make_unique<CProductCD>(this);
    const CString strTempFolder = GetTempFolder();

    // Both choices are stored under the CD manifest's name.
    const CString strManifestFile = strTempFolder + m_strCDManifest;
    const CString strUrl = pServer->BuildUrl(bCDManifest ? m_strCDManifest : m_strProductManifest);

    // A manifest name that would leave the temporary folder is a failed transfer.
    if (!StaysInsideFolder(m_strCDManifest)) {
        g_hrDownload = STG_E_ACCESSDENIED;
        return pProductCD.release();
    }
    DownloadFile(strUrl, strManifestFile, nullptr);
    if (FAILED(g_hrDownload))
        return pProductCD.release();

    try {
        CDataLineReader reader(strManifestFile);
        CString strLine;
        while (reader.ReadDataLine(strLine))
            pProductCD->AddTail(new CDItem(GetField(strLine, 0), GetField(strLine, 1), GetField(strLine, 2)));
    } catch (...) {
        DeleteRecords(*pProductCD);
        throw;
    }
    return pProductCD.release();
}
