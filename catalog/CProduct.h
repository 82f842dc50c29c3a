// One product of the catalogue.
#pragma once

#include "CString.h"

class CProductCD;
enum class ListFault;
class CServerLocation;

class CProduct {
public:
    CProduct(CString strName, CString strImagePath, CString strCDManifest, CString strProductManifest);

    // Fetches the chosen manifest and returns its entries; never null, empty
    // when the manifest could not be fetched or went past a limit, which
    // *pFault then names (ListFault::None for a failed transfer).
    CProductCD* LoadProductCD(CServerLocation* pServer, bool bCDManifest, ListFault* pFault = nullptr);

    CString m_strName;
    CString m_strImagePath;
    CString m_strCDManifest;
    CString m_strProductManifest;
};
