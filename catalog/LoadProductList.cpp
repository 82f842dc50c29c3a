#include "LoadProductList.h"

#include "CPictureBox.h"
#include "CProduct.h"
#include "CRecordBudget.h"
#include "CatalogText.h"
#include "DeleteRecords.h"
#include "DownloadFile.h"
#include "LocalFolders.h"
#include "SafePath.h"
#include "Shutdown.h"

#include <exception>
#include <memory>

namespace {
ListFault ReadProducts(CServerLocation* pServer, const CString& strCatalogFile, const CString& strTempFolder,
                       CProductList& list, BOOL bFetchPictures);
}

CProductList* LoadProductList(CServerLocation* pServer, CString strCatalogName, BOOL bFetchPictures,
                              ListFault* pFault)
{
    if (pFault)
        *pFault = ListFault::None;
    // Owned here until returned, so a file exception leaves nothing behind.
    auto pList = std::make_unique<CProductList>(10);
    const CString strTempFolder = GetTempFolder();

    const CString strCatalogFile = strTempFolder + strCatalogName;
    if (!StaysInsideFolder(strCatalogName))
        return pList.release();
    DownloadFile(pServer->BuildUrl(strCatalogName), strCatalogFile, nullptr);
    if (FAILED(g_hrDownload))
        return pList.release();

    ListFault fault = ListFault::None;
    try {
        fault = ReadProducts(pServer, strCatalogFile, strTempFolder, *pList, bFetchPictures);
    } catch (...) {
        DeleteRecords(*pList);
        throw;
    }
    // Past its budget the catalogue fails as a body past the size limit does.
    if (fault != ListFault::None) {
        DeleteRecords(*pList);
        if (pFault)
            *pFault = fault;
        return new CProductList(10);
    }
    return pList.release();
}

namespace {

// The limit the catalogue went past, if it holds more than a catalogue may.
ListFault ReadProducts(CServerLocation* pServer, const CString& strCatalogFile, const CString& strTempFolder,
                       CProductList& list, BOOL bFetchPictures)
{
    CDataLineReader reader(strCatalogFile);
    CRecordBudget budget;
    CString strLine;
    while (reader.ReadDataLine(strLine)) {
        if (GetField(strLine, 0) != kProductFamily)
            continue;
        const CString strImagePath = strTempFolder + GetField(strLine, 1);
        const CString strCDManifest = GetField(strLine, 2);
        const CString strProductManifest = GetField(strLine, 3);
        if (!budget.Take(strImagePath.GetLength() + strCDManifest.GetLength() + strProductManifest.GetLength()))
            return budget.GetFault();
        list.AddTail(new CProduct(kProductFamily, strImagePath, strCDManifest, strProductManifest));
    }
    if (reader.IsPastLimit())
        return reader.GetFault();

    // The pictures once the whole catalogue is known to be within its budget, in
    // catalogue order; a refused catalogue costs no picture transfer.
    for (POSITION pos = list.GetHeadPosition(); bFetchPictures && pos && !IsShuttingDown();) {
        const CString& strImagePath = list.GetNext(pos)->m_strImagePath;
        const CString strPicture = strImagePath.Mid(strTempFolder.GetLength());
        // A picture name that would leave the temporary folder is a failed transfer.
        if (StaysInsideFolder(strPicture))
            DownloadFile(pServer->BuildUrl(strPicture), strImagePath, nullptr);
    }
    return ListFault::None;
}

} // namespace

CProductList* PublishProductList(CatalogContext& context, BOOL bFetchPictures, ListFault* pFault)
{
    CProductList* pList = nullptr;
    try {
        pList = LoadProductList(context.m_pServer, kCatalogFileName, bFetchPictures, pFault);
    } catch (const std::exception&) {
        // An unreadable catalogue leaves the program without products, not without a process.
        pList = new CProductList(10);
        if (pFault)
            *pFault = ListFault::Unreadable;
    }
    context.m_pProductList.store(pList);
    return pList;
}

void ReleaseProductList(CProductList* pList)
{
    if (!pList)
        return;
    DeleteRecords(*pList);
    delete pList;
}

void CatalogThreadProc(void* pParam)
{
    auto* pContext = static_cast<CatalogContext*>(pParam);
    CProductList* pList = PublishProductList(*pContext, TRUE);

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
