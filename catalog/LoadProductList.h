// The catalogue: fetched into the temporary folder, its "Tessaline" lines
// become the product list, and each product's picture is fetched beside it.
#pragma once

#include "CRecordBudget.h"
#include "CatalogContext.h"
#include "CString.h"

class CServerLocation;

// A new list, never null; empty when the catalogue could not be fetched or
// goes past a limit (CRecordBudget, CDataLineReader), which *pFault then
// names. A fetched catalogue that cannot be read throws CFileException.
// Without bFetchPictures no picture is fetched, for a caller that shows none.
CProductList* LoadProductList(CServerLocation* pServer, CString strCatalogName, BOOL bFetchPictures = TRUE,
                              ListFault* pFault = nullptr);

// Loads the list and stores it in the context once it is complete, so that
// readers see null or the whole list. What LoadProductList throws becomes an
// empty list (ListFault::Unreadable): an unreadable catalogue leaves the
// program without products, not without a process. Returns the list stored.
CProductList* PublishProductList(CatalogContext& context, BOOL bFetchPictures, ListFault* pFault = nullptr);
// A published list, its products with it; null is no list.
void ReleaseProductList(CProductList* pList);

// The catalogue thread: publishes the list, then hands every product's
// picture to the picture box.
void CatalogThreadProc(void* pParam);

inline constexpr const WCHAR* kProductFamily = u"Tessaline";
inline constexpr const WCHAR* kCatalogFileName = u"ProductList.txt";
