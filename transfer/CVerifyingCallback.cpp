/*
 * Sits between a download and an optional sink, forwarding notifications and offering the current
 * file's digest through a second interface. ForFile has to be called before each transfer, because
 * it replaces the one digest that GetExpectedSha256 answers from.
 */
#include "CVerifyingCallback.h"

#include <algorithm>

CVerifyingCallback::CVerifyingCallback(IBindStatusCallback* pSink) : m_pSink(pSink) {}

IBindStatusCallback* CVerifyingCallback::ForFile(const CString& strSha256)
{
    // Assigned on every call, so a file without a digest does not inherit the previous file's.
    m_bExpecting = ParseSha256Hex(strSha256.Str(), m_expected);
    return m_pSink || m_bExpecting ? this : nullptr;
}

HRESULT CVerifyingCallback::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    // IUnknown is answered through the same base each time, since COM identity requires one stable
    // IUnknown pointer per object.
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
    return m_pSink ? m_pSink->OnStartBinding(dwReserved, pib) : S_OK;
}

HRESULT CVerifyingCallback::GetPriority(LONG* pnPriority)
{
    // Without a sink there is no priority to report, so this one does not claim success.
    return m_pSink ? m_pSink->GetPriority(pnPriority) : E_NOTIMPL;
}

HRESULT CVerifyingCallback::OnLowResource(DWORD reserved)
{
    return m_pSink ? m_pSink->OnLowResource(reserved) : S_OK;
}

HRESULT CVerifyingCallback::OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode,
                                       LPCWSTR szStatusText)
{
    return m_pSink ? m_pSink->OnProgress(ulProgress, ulProgressMax, ulStatusCode, szStatusText) : S_OK;
}

HRESULT CVerifyingCallback::OnStopBinding(HRESULT hresult, LPCWSTR szError)
{
    return m_pSink ? m_pSink->OnStopBinding(hresult, szError) : S_OK;
}

HRESULT CVerifyingCallback::GetBindInfo(DWORD* grfBINDF, BINDINFO* pbindinfo)
{
    return m_pSink ? m_pSink->GetBindInfo(grfBINDF, pbindinfo) : S_OK;
}

HRESULT CVerifyingCallback::OnDataAvailable(DWORD grfBSCF, DWORD dwSize, FORMATETC* pformatetc, STGMEDIUM* pstgmed)
{
    return m_pSink ? m_pSink->OnDataAvailable(grfBSCF, dwSize, pformatetc, pstgmed) : S_OK;
}

HRESULT CVerifyingCallback::OnObjectAvailable(REFIID riid, IUnknown* punk)
{
    return m_pSink ? m_pSink->OnObjectAvailable(riid, punk) : S_OK;
}

HRESULT CVerifyingCallback::GetExpectedSha256(BYTE digest[32])
{
    // S_FALSE counts as success for SUCCEEDED(), so a caller must compare with S_OK before using
    // digest, which stays unwritten here.
    if (!m_bExpecting)
        return S_FALSE;
    std::copy(m_expected.begin(), m_expected.end(), digest);
    return S_OK;
}
