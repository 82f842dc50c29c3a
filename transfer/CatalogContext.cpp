/*
 * Fills a context with the picture box and a newly allocated server location for the compiled-in
 * host; the product list pointer is left as it was.
 */
#include "CatalogContext.h"

#ifndef BREVANT_SERVER_HOST
#error "BREVANT_SERVER_HOST must name the built-in server host"
#endif

CString GetBuiltInServerHost() { return CString::FromUtf8(BREVANT_SERVER_HOST); }

void SetupCatalogContext(CatalogContext& context, CPictureBox* pPictureBox)
{
    context.m_pPictureBox = pPictureBox;
    context.m_pServer = new CServerLocation();
    context.m_pServer->SetScheme(u"http://");
    context.m_pServer->SetHost(GetBuiltInServerHost());
    context.m_pServer->SetBasePath(u"/install/");
}
