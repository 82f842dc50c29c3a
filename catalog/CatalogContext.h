// What the dialog shares with the catalogue thread and its commands: the
// server, the picture box the thread hands pictures to, and the list.
#pragma once

#include "CList.h"
#include "CServerLocation.h"
#include "ServerAddress.h"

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

// The server compiled in for this installation, and its host part alone
// ("host" or "host:port").
CServerAddress GetBuiltInServerAddress();
CString GetBuiltInServerHost();
// The setting as the build wrote it, for a program that checks it before use.
CString GetBuiltInServerSetting();

// The server that SetupCatalogContext uses from now on instead of the
// built-in one: chosen once at start-up, before any thread reads it.
void SetServerAddress(const CServerAddress& address);

void SetupCatalogContext(CatalogContext& context, CPictureBox* pPictureBox);
