#include "DownloadFile.h"

#include "CSameProcessorScope.h"
#include "Handles.h"
#include "Threads.h"

#include <chrono>

thread_local HRESULT g_hrDownload = S_OK;
thread_local DownloadResponse g_downloadResponse;

namespace {

DWORD DownloadThreadStart(LPVOID pParam)
{
    DownloadThreadProc(static_cast<DownloadRequest*>(pParam));
    return 0;
}

} // namespace

void DownloadFile(CString strUrl, CString strFile, IBindStatusCallback* pCallback)
{
    // The worker writes this call's own result, which becomes the thread's
    // only after the worker has ended: a transfer started inside this one's
    // wait can then neither overwrite it nor race with it.
    HRESULT hrResult = E_FAIL;
    DownloadResponse response;
    auto* pRequest = new DownloadRequest{strFile, strUrl, pCallback, &hrResult, &response};

    // Where the job keeps its workers beside itself, the worker starts there.
    const DWORD_PTR dwProcessor = CSameProcessorScope::ForNextWorker();
    const auto started = std::chrono::steady_clock::now();
    HANDLE hThread = CreateThread(nullptr, 0, DownloadThreadStart, pRequest, dwProcessor ? CREATE_SUSPENDED : 0, nullptr);
    if (hThread && dwProcessor) {
        SetThreadAffinityMask(hThread, dwProcessor);
        ResumeThread(hThread);
    }
    if (!hThread) {
        // No worker: nothing to wait for, and the caller must see a failure.
        delete pRequest;
        g_hrDownload = E_OUTOFMEMORY;
        g_downloadResponse = DownloadResponse();
        return;
    }

    if (!WaitWithMessageLoop(hThread)) {
        // The worker writes into this thread's result; it must not outlive the call.
        WaitForSingleObject(hThread, INFINITE);
    }
    CSameProcessorScope::FileEnded(std::chrono::steady_clock::now() - started);
    CloseHandle(hThread);
    g_hrDownload = hrResult;
    g_downloadResponse = response;
}

void DownloadThreadProc(DownloadRequest* pRequest)
{
    const HRESULT hr = URLDownloadToFileW(nullptr, pRequest->m_strUrl, pRequest->m_strFile, 0, pRequest->m_pCallback);
    WCHAR szReason[128];
    pRequest->m_pResponse->m_dwStatus = UrlmonGetLastStatusCode(szReason, 128);
    pRequest->m_pResponse->m_strReason = szReason;
    *pRequest->m_phrResult = hr;
    delete pRequest;
}
