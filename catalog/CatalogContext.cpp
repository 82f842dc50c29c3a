#include "CatalogContext.h"

#include <optional>

#ifndef BREVANT_SERVER_HOST
#error "BREVANT_SERVER_HOST must name the built-in server host"
#endif

namespace {
std::optional<CServerAddress> g_chosenServer;
}

CServerAddress GetBuiltInServerAddress()
{
    // The build refuses a malformed setting, so this parse cannot fail.
    CServerAddress address;
    ParseServerAddress(CString::FromUtf8(BREVANT_SERVER_HOST), address);
    return address;
}

CString GetBuiltInServerHost() { return GetBuiltInServerAddress().m_strHost; }

void SetServerAddress(const CServerAddress& address) { g_chosenServer = address; }

void SetupCatalogContext(CatalogContext& context, CPictureBox* pPictureBox)
{
    context.m_pPictureBox = pPictureBox;
    context.m_pServer = new CServerLocation();
    const CServerAddress address = g_chosenServer ? *g_chosenServer : GetBuiltInServerAddress();
    context.m_pServer->SetScheme(address.m_strScheme);
    context.m_pServer->SetHost(address.m_strHost);
    context.m_pServer->SetBasePath(u"/install/");
}
