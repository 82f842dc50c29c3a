// The download job: every file of one manifest of a product, one after the
// other, into a destination folder, with progress and a closing message.
#pragma once

#include "CString.h"

class CProduct;
class CServerLocation;
class IDownloadProgressDlg;

inline constexpr const WCHAR* kDownloadCompleteMessage = u"Download complete";

void DownloadProductFiles(CServerLocation* pServer, CProduct* pProduct, CString strFolder,
                          IDownloadProgressDlg* pSink, bool bCDManifest);
