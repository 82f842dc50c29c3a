// The two button commands: ask for a folder, take the catalogue's first
// product, and run the download job with the CD manifest or the product one.
#pragma once

#include "CatalogContext.h"

class CProduct;
class IDownloadProgressDlg;

void DownloadProductCD(CatalogContext& context, IDownloadProgressDlg* pSink);
void DownloadProduct(CatalogContext& context, IDownloadProgressDlg* pSink);

// The product both commands download: the catalogue's first. Null after the
// user has been told, in a message box, why there is none.
CProduct* GetFirstProduct(CatalogContext& context);

inline constexpr const WCHAR* kListLoadingMessage = u"The product list is still loading. Please try again in a moment.";
inline constexpr const WCHAR* kNoProductMessage = u"No product is available for download.";

// Told when the chosen folder's path holds a '\': the job composes paths with
// that separator, so the files would land in another folder. The command
// then ends as if no folder had been chosen.
CString UnusableFolderMessage(const CString& strFolder);
