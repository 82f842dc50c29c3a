// One file fetched from an address to a local path on a worker thread of its
// own, while the calling thread waits and keeps dispatching its messages.
#pragma once

#include "CString.h"
#include "UrlMon.h"
#include "WaitWithMessageLoop.h"

// The server's last answer to a transfer: status 0 when none arrived; the
// reason phrase as sent, often empty.
struct DownloadResponse {
    DWORD m_dwStatus = 0;
    CString m_strReason;
};

struct DownloadRequest {
    CString m_strFile;
    CString m_strUrl;
    IBindStatusCallback* m_pCallback;
    // The caller's result, written by the worker before it ends.
    HRESULT* m_phrResult;
    DownloadResponse* m_pResponse;
};

// The result of the calling thread's most recent transfer, negative for
// failure, and the server's answer to it. One per thread, so the catalogue
// thread and the dialog thread each read their own.
extern thread_local HRESULT g_hrDownload;
extern thread_local DownloadResponse g_downloadResponse;

void DownloadFile(CString strUrl, CString strFile, IBindStatusCallback* pCallback);

void DownloadThreadProc(DownloadRequest* pRequest);
