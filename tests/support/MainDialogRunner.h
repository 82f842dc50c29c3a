// The program's main dialog run inside a test: its body runs once the
// catalogue thread has published its list, and what the program keeps for
// its lifetime is released afterwards.
#pragma once

#include "CDownloadCDDlg.h"
#include "CProduct.h"
#include "CWinApp.h"
#include "DialogRunner.h"
#include "LoadProductList.h"
#include "ShutdownTesting.h"

// What the dialog's catalogue thread keeps for the program's lifetime; a
// test releases it once the dialog, and with it the thread, is gone.
struct CatalogLeftovers {
    CServerLocation* server = nullptr;
    CProductList* list = nullptr;

    CatalogLeftovers() = default;
    // For a test that runs the dialog itself: what it holds once its thread is done.
    void Take(CDownloadCDDlg& dlg)
    {
        server = dlg.m_context.m_pServer;
        list = dlg.m_context.m_pProductList.load();
    }
    CatalogLeftovers(const CatalogLeftovers&) = delete;
    CatalogLeftovers& operator=(const CatalogLeftovers&) = delete;
    ~CatalogLeftovers()
    {
        ReleaseProductList(list);
        delete server;
    }
};

// Runs body on the dialog's thread inside its modal loop once the list is
// published and ready() holds, so none of the catalogue thread's transfers
// overlap what body checks; then closes the dialog (IDCANCEL unless body
// ended it) and takes what the program keeps into leftovers.
inline INT_PTR RunMainDialog(CDownloadCDDlg& dlg, CatalogLeftovers& leftovers, const std::function<void()>& body,
                             const std::function<bool()>& ready = nullptr,
                             std::chrono::seconds limit = std::chrono::seconds(60))
{
    const INT_PTR result = RunDialogWhen(
        dlg, [&] { return dlg.m_context.m_pProductList.load() != nullptr && (!ready || ready()); }, body, IDCANCEL,
        limit);
    leftovers.Take(dlg);
    ResetShutdownForTesting();
    return result;
}
