#include "LoadProductList.h"

#include "CPictureBox.h"
#include "CProduct.h"
#include "CatalogText.h"
#include "DeleteRecords.h"
#include "DownloadFile.h"
#include "LocalFolders.h"
#include "SafePath.h"
#include "Shutdown.h"

#include <exception>
#include <memory>

namespace {
void ReadProducts(CServerLocation* pServer, const CString& strCatalogFile, const CString& strTempFolder,
                  CProductList& list);
}

CProductList* LoadProductList(CServerLocation* pServer, CString strCatalogName)
{
    // Owned here until returned, so a file exception leaves nothing behind.
    auto pList = std::make_unique<CProductList>(10);
    const CString strTempFolder = GetTempFolder();

    const CString strCatalogFile = strTempFolder + strCatalogName;
    if (!StaysInsideFolder(strCatalogName))
        return pList.release();
    DownloadFile(pServer->BuildUrl(strCatalogName), strCatalogFile, nullptr);
    if (FAILED(g_hrDownload))
        return pList.release();

    try {
        ReadProducts(pServer, strCatalogFile, strTempFolder, *pList);
    } catch (...) {
        DeleteRecords(*pList);
        throw;
    }
    return pList.release();
}

namespace {

void ReadProducts(CServerLocation* pServer, const CString& strCatalogFile, const CString& strTempFolder,
                  CProductList& list)
{
    CDataLineReader reader(strCatalogFile);
    CString strLine;
    // A catalogue of thousands of slow pictures must not keep a closing program alive.
    while (!IsShuttingDown() && reader.ReadDataLine(strLine)) {
        if (GetField(strLine, 0) != kProductFamily)
            continue;
        const CString strPicture = GetField(strLine, 1);
        const CString strCDManifest = GetField(strLine, 2);
        const CString strProductManifest = GetField(strLine, 3);

        const CString strImagePath = strTempFolder + strPicture;
        // A picture name that would leave the temporary folder is a failed transfer.
        if (StaysInsideFolder(strPicture))
            DownloadFile(pServer->BuildUrl(strPicture), strImagePath, nullptr);

        list.AddTail(new CProduct(GetField(strLine, 0), strImagePath, strCDManifest, strProductManifest));
    }
}

} // namespace

void CatalogThreadProc(void* pParam)
{
    auto* pContext = static_cast<CatalogContext*>(pParam);
    CProductList* pList = nullptr;
    try {
        pList = LoadProductList(pContext->m_pServer, kCatalogFileName);
    } catch (const std::exception&) {
        // An unreadable catalogue leaves the program without products, not without a process.
        pList = new CProductList(10);
    }
    pContext->m_pProductList.store(pList);

    const CString strTempFolder = GetTempFolder();
    for (POSITION pos = pList->GetHeadPosition(); pos && !IsShuttingDown();) {
        const CString strImagePath = pList->GetNext(pos)->m_strImagePath;
        // A picture whose name would leave the temporary folder was never fetched; show none for it.
        const bool bInTempFolder = strImagePath.Left(strTempFolder.GetLength()) == strTempFolder &&
                                   StaysInsideFolder(strImagePath.Mid(strTempFolder.GetLength()));
        if (bInTempFolder)
            pContext->m_pPictureBox->SetImage(strImagePath);
    }
}
