#include "DownloadCommands.h"

#include "CProduct.h"
#include "DownloadProductFiles.h"
#include "LocalFolders.h"
#include "MessageBox.h"

CProduct* GetFirstProduct(CatalogContext& context)
{
    CProductList* pList = context.m_pProductList.load();
    if (!pList) {
        AfxMessageBox(kListLoadingMessage, MB_OK, 0);
        return nullptr;
    }
    if (pList->IsEmpty()) {
        AfxMessageBox(kNoProductMessage, MB_OK, 0);
        return nullptr;
    }
    return pList->GetHead();
}

CString UnusableFolderMessage(const CString& strFolder)
{
    return u"The folder \"" + strFolder +
           u"\" cannot be used: its path contains '\\', which the download would take for a folder separator. "
           u"Please choose another folder.";
}

namespace {

void RunCommand(CatalogContext& context, IDownloadProgressDlg* pSink, bool bCDManifest)
{
    // Told before the folder browser, so nobody picks a folder for nothing.
    CProduct* pProduct = GetFirstProduct(context);
    if (!pProduct)
        return;

    const CString strChosen = BrowseForFolder();
    if (strChosen.IsEmpty())
        return;
    // Told as chosen: making it absolute would already read the '\\' as a separator.
    if (strChosen.Find(u'\\') >= 0) {
        AfxMessageBox(UnusableFolderMessage(strChosen), MB_OK, 0);
        return;
    }
    // Absolute before anything else: the job's files must not depend on the working directory.
    const CString strFolder = MakeFolderAbsolute(strChosen);
    if (strFolder.IsEmpty())
        return;

    DownloadProductFiles(context.m_pServer, pProduct, strFolder, pSink, bCDManifest);
}

} // namespace

void DownloadProductCD(CatalogContext& context, IDownloadProgressDlg* pSink) { RunCommand(context, pSink, true); }

void DownloadProduct(CatalogContext& context, IDownloadProgressDlg* pSink) { RunCommand(context, pSink, false); }
