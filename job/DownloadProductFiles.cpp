#include "DownloadProductFiles.h"

#include "CDItem.h"
#include "CProduct.h"
#include "CProductCD.h"
#include "CSameProcessorScope.h"
#include "CServerLocation.h"
#include "CVerifyingCallback.h"
#include "DeleteRecords.h"
#include "DownloadFile.h"
#include "FailureReason.h"
#include "FlushFolderRoot.h"
#include "FolderRoot.h"
#include "IDownloadProgressDlg.h"
#include "LocalFolders.h"
#include "MessageBox.h"
#include "NativePath.h"
#include "SafePath.h"

#include <memory>

namespace {

struct ProductCDDeleter {
    void operator()(CProductCD* pProductCD) const
    {
        DeleteRecords(*pProductCD);
        delete pProductCD;
    }
};

// The path as the user's system writes it; the job composes it with '\'.
// The sink hears why first, for a display that says it beside the box.
void ReportFailedFile(const CString& strName, const CString& strLocalPath, IDownloadProgressDlg* pSink,
                      const CString& strReason)
{
    if (pSink)
        pSink->SetFailureReason(strReason);
    AfxMessageBox(CString(u"Error downloading file!") + u"\n" + strName + u"\n" + ToDisplayPath(strLocalPath), MB_OK,
                  0);
}

} // namespace

void DownloadProductFiles(CServerLocation* pServer, CProduct* pProduct, CString strFolder,
                          IDownloadProgressDlg* pSink, bool bCDManifest)
{
    // The job owns the manifest's list and records.
    ListFault manifestFault = ListFault::None;
    const std::unique_ptr<CProductCD, ProductCDDeleter> pProductCD(
        pProduct->LoadProductCD(pServer, bCDManifest, &manifestFault));

    // An empty list from a manifest that never arrived is a failure, not a product without files.
    if (pProductCD->IsEmpty() && FAILED(g_hrDownload)) {
        const CString& strManifest = bCDManifest ? pProduct->m_strCDManifest : pProduct->m_strProductManifest;
        ReportFailedFile(strManifest, GetTempFolder() + pProduct->m_strCDManifest, pSink,
                         DescribeManifestFailure(g_hrDownload, g_downloadResponse, manifestFault));
        return;
    }

    // No file of the job may land outside the folder, whatever links are already in it.
    CFolderRoot root(strFolder);

    if (pSink)
        pSink->ShowProgress();

    const int nCount = static_cast<int>(pProductCD->GetCount());
    CJobFolders folders(strFolder);
    CVerifyingCallback callback(pSink);
    CSameProcessorScope sameProcessor;
    int nFile = 0;
    CDItem* pLastItem = nullptr;
    CString strLastPath;
    for (POSITION pos = pProductCD->GetHeadPosition(); pos;) {
        CDItem* pItem = pProductCD->GetNext(pos);
        ++nFile;
        if (pSink) {
            CString strStatus;
            strStatus.Format(u"File: %d of %d", nFile, nCount);
            pSink->SetStatusText(strStatus);
        }

        const CString strLocalPath = strFolder + u"\\" + pItem->m_strLocalPath;
        // A local path from the server that would leave the folder, or that names no file, fails like a
        // transfer, writing nothing; ".." inside it is resolved on paper, whatever the names are on disk.
        CString strResolved;
        // So does a remote name that would leave the server's base path, or an empty one, which names
        // the base path itself: a server's folder listing is no file of the product.
        CString strReason;
        if (const LocalPathFault fault = ResolveLocalFile(pItem->m_strLocalPath, strResolved);
            fault != LocalPathFault::None)
            strReason = DescribeLocalPathFault(fault);
        else if (pItem->m_strRemotePath.IsEmpty())
            strReason = kRemoteNameEmpty;
        else if (!StaysBelowBase(pItem->m_strRemotePath))
            strReason = kRemoteNameRefused;
        else {
            const DWORD dwFolderError = folders.CreateFor(strResolved);
            const CString strUrl = pServer->BuildUrl(pItem->m_strRemotePath);
            DownloadFile(strUrl, strFolder + u"\\" + strResolved, callback.ForFile(pItem->m_strSha256));
            // A folder that could not be made leaves the file saying only that it is missing.
            if (g_hrDownload == STG_E_PATHNOTFOUND)
                strReason = DescribeFolderFailure(dwFolderError);
            if (FAILED(g_hrDownload) && strReason.IsEmpty())
                strReason = DescribeTransferFailure(g_hrDownload, g_downloadResponse);
        }
        if (!strReason.IsEmpty()) {
            sameProcessor.Leave();
            ReportFailedFile(pItem->m_strName, strLocalPath, pSink, strReason);
            return;
        }
        pLastItem = pItem;
        strLastPath = strLocalPath;
    }
    sameProcessor.Leave();

    // "Download complete" means on disk: a crash after the box cannot lose what it called complete.
    if (pLastItem && !FlushFolderRoot(root)) {
        ReportFailedFile(pLastItem->m_strName, strLastPath, pSink, kFlushFailed);
        return;
    }

    if (pSink)
        pSink->HideProgress();
    AfxMessageBox(kDownloadCompleteMessage, MB_OK, 0);
}
