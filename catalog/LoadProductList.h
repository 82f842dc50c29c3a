// The catalogue: fetched into the temporary folder, its "Tessaline" lines
// become the product list, and each product's picture is fetched beside it.
#pragma once

#include "CatalogContext.h"
#include "CString.h"

class CServerLocation;

// A new list, never null; empty when the catalogue could not be fetched or
// holds more than CRecordBudget allows. A fetched catalogue that cannot be
// read throws CFileException. Without bFetchPictures no picture is fetched,
// for a caller that shows none.
CProductList* LoadProductList(CServerLocation* pServer, CString strCatalogName, BOOL bFetchPictures = TRUE);

// The catalogue thread: loads the list, publishes it in the context, then
// hands every product's picture to the picture box.
void CatalogThreadProc(void* pParam);

inline constexpr const WCHAR* kProductFamily = u"Tessaline";
inline constexpr const WCHAR* kCatalogFileName = u"ProductList.txt";
