// What the dialog shares with the catalogue thread and its commands.
#pragma once

#include "CList.h"
#include "CServerLocation.h"

#include <atomic>

class CPictureBox;
class CProduct;

using CProductList = CList<CProduct*, CProduct*>;

struct CatalogContext {
    CServerLocation* m_pServer = nullptr;
    CPictureBox* m_pPictureBox = nullptr;
    // Stored once by the catalogue thread when the list is complete; readers
    // on the dialog thread see null or the whole list.
    std::atomic<CProductList*> m_pProductList{nullptr};
};

// The host compiled in for this installation ("host" or "host:port").
CString GetBuiltInServerHost();

void SetupCatalogContext(CatalogContext& context, CPictureBox* pPictureBox);
