// The progress sink: the download service's status callback and the four
// display operations the download job drives, and the cause of a failure,
// told just before its message box. Every operation has a body; the display
// operations do nothing until a derived class overrides them.
#pragma once

#include "CString.h"
#include "UrlMon.h"

class IDownloadProgressDlg : public IBindStatusCallback {
public:
    // Refuses every interface: the object is handed out by pointer, never queried.
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    // No reference count: the object lives as long as the one that contains it.
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnStartBinding(DWORD dwReserved, IBinding* pib) override;
    HRESULT GetPriority(LONG* pnPriority) override;
    HRESULT OnLowResource(DWORD reserved) override;
    // Forwards the four values, unchanged, to SetProgress.
    HRESULT OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, LPCWSTR szStatusText) override;
    HRESULT OnStopBinding(HRESULT hresult, LPCWSTR szError) override;
    HRESULT GetBindInfo(DWORD* grfBINDF, BINDINFO* pbindinfo) override;
    HRESULT OnDataAvailable(DWORD grfBSCF, DWORD dwSize, FORMATETC* pformatetc, STGMEDIUM* pstgmed) override;
    HRESULT OnObjectAvailable(REFIID riid, IUnknown* punk) override;

    virtual ~IDownloadProgressDlg();

    virtual void HideProgress();
    virtual void ShowProgress();
    virtual void SetProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, LPCWSTR szStatusText);
    virtual void SetStatusText(CString strText);
    // The window shows none: its box says what it always said.
    virtual void SetFailureReason(CString strReason);
};
