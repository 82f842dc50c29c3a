/*
 * Decides which server a catalogue context uses. An address given to SetServerAddress wins over
 * the compiled-in one, but only for contexts set up afterwards, because SetupCatalogContext reads
 * the choice once.
 */
#include "CatalogContext.h"

#include <optional>

#ifndef BREVANT_SERVER_HOST
#error "BREVANT_SERVER_HOST must name the built-in server host"
#endif

namespace {
// Without a value until SetServerAddress runs, which is how SetupCatalogContext knows to take the
// built-in address.
std::optional<CServerAddress> g_chosenServer;
}

CServerAddress GetBuiltInServerAddress()
{
    // The build refuses most malformed settings; the program checks the rest
    // (a port above 65535) before the window opens.
    CServerAddress address;
    ParseServerAddress(GetBuiltInServerSetting(), address);
    return address;
}

CString GetBuiltInServerSetting() { return CString::FromUtf8(BREVANT_SERVER_HOST); }

CString GetBuiltInServerHost() { return GetBuiltInServerAddress().m_strHost; }

void SetServerAddress(const CServerAddress& address) { g_chosenServer = address; }

void SetupCatalogContext(CatalogContext& context, CPictureBox* pPictureBox)
{
    context.m_pPictureBox = pPictureBox;
    // Call this once per context: each call allocates a new server object and overwrites the
    // pointer.
    context.m_pServer = new CServerLocation();
    const CServerAddress address = g_chosenServer ? *g_chosenServer : GetBuiltInServerAddress();
    context.m_pServer->SetScheme(address.m_strScheme);
    context.m_pServer->SetHost(address.m_strHost);
    context.m_pServer->SetBasePath(u"/install/");
}
