/*
 * Downloads one of a product's two manifests to the temporary folder and parses it line by line
 * into a list of records. The outcome travels in the global g_hrDownload, with pFault naming an
 * exceeded limit, so an empty list alone does not tell failure from an empty manifest. The caller
 * owns both list and records and must delete the records first.
 */
#include "CDItem.h"
#include "CProduct.h"
#include "CProductCD.h"
#include "CServerLocation.h"
#include "CRecordBudget.h"
#include "CatalogText.h"
#include "DeleteRecords.h"
#include "DownloadFile.h"
#include "LocalFolders.h"
#include "ManifestLine.h"
#include "SafePath.h"
#include "Shutdown.h"

#include <memory>

CProductCD* CProduct::LoadProductCD(CServerLocation* pServer, bool bCDManifest, ListFault* pFault)
{
    if (pFault)
        *pFault = ListFault::None;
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

    HRESULT hrRead = S_OK;
    ListFault fault = ListFault::None;
    try {
        CDataLineReader reader(strManifestFile);
        CRecordBudget budget;
        CString strLine;
        while (reader.ReadDataLine(strLine)) {
            // Holds the record until the list takes it, so one the budget refuses is freed on
            // break.
            std::unique_ptr<CDItem> pItem(NewCDItem(strLine));
            // With 39,999,990 characters already kept, a record of 10 still fits and one of 11
            // ends the loop.
            if (!budget.Take(pItem->m_strName.GetLength() + pItem->m_strRemotePath.GetLength() +
                             pItem->m_strLocalPath.GetLength() + pItem->m_strSha256.GetLength()))
                break;
            pProductCD->AddTail(pItem.release());
        }
        // ReadDataLine also returns FALSE on shutdown or a limit, so the loop's end does not prove
        // the manifest was read whole.
        if (IsShuttingDown())
            hrRead = E_ABORT;
        else if (budget.IsExhausted())
            fault = budget.GetFault();
        else if (reader.IsPastLimit())
            fault = reader.GetFault();
        if (fault != ListFault::None)
            hrRead = STG_E_MEDIUMFULL;
    } catch (...) {
        // Unwinding frees the list but not the records it points to.
        DeleteRecords(*pProductCD);
        throw;
    }
    // A manifest past its budget fails as a body past the size limit does: whole, not cut short.
    if (FAILED(hrRead)) {
        DeleteRecords(*pProductCD);
        g_hrDownload = hrRead;
        if (pFault)
            *pFault = fault;
        // The old list still holds pointers to the deleted records, so a fresh one is returned.
        return new CProductCD(this);
    }
    return pProductCD.release();
}
