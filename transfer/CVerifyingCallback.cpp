/*
 * Passes a job's status calls through to its sink and offers the SHA-256 expected of the current
 * file. ForFile runs before each transfer and sets the digest state; QueryInterface hands out
 * IExpectedDigest, whose GetExpectedSha256 reports it. The status calls return the sink's own
 * result unchanged, so its answers reach the download.
 */
#include "CVerifyingCallback.h"

#include <algorithm>

// m_bHasSink keeps whether a sink was given, which m_pSink can no longer tell once it points at
// m_noSink.
CVerifyingCallback::CVerifyingCallback(IBindStatusCallback* pSink)
    : m_pSink(pSink ? pSink : &m_noSink), m_bHasSink(pSink != nullptr)
{
}

IBindStatusCallback* CVerifyingCallback::ForFile(const CString& strSha256)
{
    // Set anew for each file, so a digest left in m_expected by an earlier file is not applied to
    // one that has none.
    m_bExpecting = ParseSha256Hex(strSha256.Str(), m_expected);
    return m_bHasSink || m_bExpecting ? this : nullptr;
}

HRESULT CVerifyingCallback::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    // The two interface bases lie at different addresses, so the pointer is cast to the right base
    // before it becomes a void*.
    if (riid == IID_IUnknown || riid == IID_IBindStatusCallback)
        *ppvObject = static_cast<IBindStatusCallback*>(this);
    else if (riid == IID_IExpectedDigest)
        *ppvObject = static_cast<IExpectedDigest*>(this);
    else {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

ULONG CVerifyingCallback::AddRef() { return 1; }

ULONG CVerifyingCallback::Release() { return 1; }

HRESULT CVerifyingCallback::OnStartBinding(DWORD dwReserved, IBinding* pib)
{
    return m_pSink->OnStartBinding(dwReserved, pib);
}

HRESULT CVerifyingCallback::GetPriority(LONG* pnPriority)
{
    return m_pSink->GetPriority(pnPriority);
}

HRESULT CVerifyingCallback::OnLowResource(DWORD reserved)
{
    return m_pSink->OnLowResource(reserved);
}

HRESULT CVerifyingCallback::OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode,
                                       LPCWSTR szStatusText)
{
    return m_pSink->OnProgress(ulProgress, ulProgressMax, ulStatusCode, szStatusText);
}

HRESULT CVerifyingCallback::OnStopBinding(HRESULT hresult, LPCWSTR szError)
{
    return m_pSink->OnStopBinding(hresult, szError);
}

HRESULT CVerifyingCallback::GetBindInfo(DWORD* grfBINDF, BINDINFO* pbindinfo)
{
    return m_pSink->GetBindInfo(grfBINDF, pbindinfo);
}

HRESULT CVerifyingCallback::OnDataAvailable(DWORD grfBSCF, DWORD dwSize, FORMATETC* pformatetc, STGMEDIUM* pstgmed)
{
    return m_pSink->OnDataAvailable(grfBSCF, dwSize, pformatetc, pstgmed);
}

HRESULT CVerifyingCallback::OnObjectAvailable(REFIID riid, IUnknown* punk)
{
    return m_pSink->OnObjectAvailable(riid, punk);
}

HRESULT CVerifyingCallback::GetExpectedSha256(BYTE digest[32])
{
    // S_FALSE is a success code and leaves digest unwritten, so a caller must test for S_OK
    // itself.
    if (!m_bExpecting)
        return S_FALSE;
    std::copy(m_expected.begin(), m_expected.end(), digest);
    return S_OK;
}
