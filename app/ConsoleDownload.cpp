#include "ConsoleDownload.h"

#include "CConsoleProgress.h"
#include "CProduct.h"
#include "CatalogContext.h"
#include "DownloadCommands.h"
#include "DownloadFile.h"
#include "DownloadProductFiles.h"
#include "FailureReason.h"
#include "FileApi.h"
#include "LoadProductList.h"
#include "LocalFolders.h"
#include "MessageBox.h"
#include "TerminalText.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

namespace {

// The one run of this process; the message box writer has no other way in.
CConsoleProgress* g_pProgress = nullptr;
BOOL g_bComplete = FALSE;

int WriteMessageBox(const WCHAR* lpszText, UINT /*nType*/)
{
    if (g_pProgress)
        g_pProgress->EndLine();
    const CString strText(lpszText);
    const BOOL bComplete = strText == kDownloadCompleteMessage;
    if (bComplete)
        g_bComplete = TRUE;
    std::FILE* pOut = bComplete ? stdout : stderr;
    // The texts name entries and paths the server chose, the reason may hold its words.
    std::fprintf(pOut, "%s\n", TerminalText(strText).c_str());
    if (g_pProgress) {
        // Why, after the window's texts, as command-line clients say it.
        if (const CString strReason = g_pProgress->TakeFailureReason(); !strReason.IsEmpty())
            std::fprintf(pOut, "brevant: %s\n", TerminalText(strReason).c_str());
    }
    std::fflush(pOut);
    return IDOK;
}

// Told before any transfer, so a wrong folder costs nothing.
BOOL CheckFolder(const CString& strFolder)
{
    const char* pszProblem = nullptr;
    if (_waccess(strFolder, 0) != 0)
        pszProblem = "no such folder";
    else if (_waccess(strFolder + u"\\", 0) != 0)
        pszProblem = "not a folder";
    else if (_waccess(strFolder, 2) != 0)
        pszProblem = "folder is not writable";
    if (!pszProblem)
        return TRUE;
    std::fprintf(stderr, "brevant: %s: %s\n", strFolder.ToUtf8().c_str(), pszProblem);
    return FALSE;
}

} // namespace

// SIGINT and SIGTERM begin the layer's shutdown, as closing the window does:
// the running transfer ends, leaving nothing half-written, no later one
// starts, and no message box is written any more.
int RunConsoleDownload(BOOL bCDManifest, const CString& strGivenFolder)
{
    // As the window tells it, about the folder as given: made absolute, the
    // '\\' would already be a separator.
    if (strGivenFolder.Find(u'\\') >= 0) {
        std::fprintf(stderr, "brevant: %s: its path contains '\\', which the download would take for a folder separator\n",
                     strGivenFolder.ToUtf8().c_str());
        return kExitUsage;
    }
    // Absolute before anything else, so that the messages name it and the
    // job's files never depend on the working directory.
    const CString strFolder = MakeFolderAbsolute(strGivenFolder);
    if (strFolder.IsEmpty()) {
        std::fprintf(stderr, "brevant: %s: no such folder\n", strGivenFolder.ToUtf8().c_str());
        return kExitUsage;
    }
    if (!CheckFolder(strFolder))
        return kExitUsage;

    CConsoleProgress progress(stdout, ::isatty(::fileno(stdout)) ? TRUE : FALSE);
    g_pProgress = &progress;
    AfxSetMessageBoxWriter(WriteMessageBox);

    // The catalogue as the window's catalogue thread loads it, here in the
    // foreground: the job needs the list before anything else.
    CatalogContext context;
    SetupCatalogContext(context, nullptr);
    ListFault catalogFault = ListFault::None;
    // Said after "No product is available for download.", as after a failed file.
    if (PublishProductList(context, FALSE, &catalogFault)->IsEmpty())
        progress.SetFailureReason(DescribeCatalogFailure(g_hrDownload, g_downloadResponse, catalogFault));

    try {
        if (CProduct* pProduct = GetFirstProduct(context))
            DownloadProductFiles(context.m_pServer, pProduct, strFolder, &progress, bCDManifest);
    } catch (const std::exception& e) {
        // As the window tells a command's exception: in its box, and the job counts as failed.
        AfxReportException(e);
    }

    AfxSetMessageBoxWriter(nullptr);
    g_pProgress = nullptr;
    // Unlike the dialog's, this context ends before the process does.
    ReleaseProductList(context.m_pProductList.exchange(nullptr));
    delete context.m_pServer;
    return g_bComplete ? kExitComplete : kExitFailed;
}
