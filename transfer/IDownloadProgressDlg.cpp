/*
 * Gives a progress sink a neutral default for every callback, so a derived class overrides only
 * what it displays. Of the callbacks only OnProgress leads anywhere: it calls the virtual
 * SetProgress, which does nothing here and reaches the derived class's version when there is one.
 */
#include "IDownloadProgressDlg.h"

HRESULT IDownloadProgressDlg::QueryInterface(REFIID /*riid*/, void** ppvObject)
{
    // Cleared even on refusal, so the caller is not left with an uninitialised pointer.
    if (ppvObject)
        *ppvObject = nullptr;
    return E_NOTIMPL;
}

ULONG IDownloadProgressDlg::AddRef() { return 0; }

ULONG IDownloadProgressDlg::Release() { return 0; }

HRESULT IDownloadProgressDlg::OnStartBinding(DWORD /*dwReserved*/, IBinding* /*pib*/) { return S_OK; }

HRESULT IDownloadProgressDlg::GetPriority(LONG* /*pnPriority*/) { return E_NOTIMPL; }

HRESULT IDownloadProgressDlg::OnLowResource(DWORD /*reserved*/) { return S_OK; }

HRESULT IDownloadProgressDlg::OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode,
                                         LPCWSTR szStatusText)
{
    // SetProgress returns nothing, so a display that overrides only it cannot stop a transfer by
    // its answer.
    SetProgress(ulProgress, ulProgressMax, ulStatusCode, szStatusText);
    return S_OK;
}

HRESULT IDownloadProgressDlg::OnStopBinding(HRESULT /*hresult*/, LPCWSTR /*szError*/) { return S_OK; }

// Neither output is written: the values the caller put there stand.
HRESULT IDownloadProgressDlg::GetBindInfo(DWORD* /*grfBINDF*/, BINDINFO* /*pbindinfo*/) { return S_OK; }

HRESULT IDownloadProgressDlg::OnDataAvailable(DWORD /*grfBSCF*/, DWORD /*dwSize*/, FORMATETC* /*pformatetc*/,
                                              STGMEDIUM* /*pstgmed*/)
{
    return S_OK;
}

HRESULT IDownloadProgressDlg::OnObjectAvailable(REFIID /*riid*/, IUnknown* /*punk*/) { return S_OK; }

IDownloadProgressDlg::~IDownloadProgressDlg() = default;

void IDownloadProgressDlg::HideProgress() {}

void IDownloadProgressDlg::ShowProgress() {}

void IDownloadProgressDlg::SetProgress(ULONG /*ulProgress*/, ULONG /*ulProgressMax*/, ULONG /*ulStatusCode*/,
                                       LPCWSTR /*szStatusText*/)
{
}

void IDownloadProgressDlg::SetStatusText(CString /*strText*/) {}

void IDownloadProgressDlg::SetFailureReason(CString /*strReason*/) {}
