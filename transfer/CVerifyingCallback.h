// The status callback of a job's transfers: progress goes on to the job's
// sink, if it has one, and each file's expected SHA-256, when its manifest
// entry names one, is offered to the download, which then refuses a body of
// any other bytes. One object serves a whole job, so the download's pacing of
// reports, which is per callback object, holds across its files.
#pragma once

#include "CString.h"
#include "IDownloadProgressDlg.h"
#include "Sha256.h"
#include "UrlMon.h"

class CVerifyingCallback : public IBindStatusCallback, public IExpectedDigest {
public:
    // pSink may be null.
    explicit CVerifyingCallback(IBindStatusCallback* pSink);
    virtual ~CVerifyingCallback() = default;

    // The callback for the next transfer: this object, expecting the digest of
    // strSha256 (64 hex digits, or empty for none), or null when there is
    // neither a sink nor a digest, so such a transfer runs as it always did.
    IBindStatusCallback* ForFile(const CString& strSha256);

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    // No reference count: the job's scope owns the object.
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT OnStartBinding(DWORD dwReserved, IBinding* pib) override;
    HRESULT GetPriority(LONG* pnPriority) override;
    HRESULT OnLowResource(DWORD reserved) override;
    HRESULT OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, LPCWSTR szStatusText) override;
    HRESULT OnStopBinding(HRESULT hresult, LPCWSTR szError) override;
    HRESULT GetBindInfo(DWORD* grfBINDF, BINDINFO* pbindinfo) override;
    HRESULT OnDataAvailable(DWORD grfBSCF, DWORD dwSize, FORMATETC* pformatetc, STGMEDIUM* pstgmed) override;
    HRESULT OnObjectAvailable(REFIID riid, IUnknown* punk) override;

    HRESULT GetExpectedSha256(BYTE digest[32]) override;

private:
    // Stands in for a missing sink with a sink's own answers: it accepts
    // every call and shows nothing.
    IDownloadProgressDlg m_noSink;
    IBindStatusCallback* m_pSink; // never null
    bool m_bHasSink;
    SHA256_DIGEST m_expected{};
    bool m_bExpecting = false;
};
