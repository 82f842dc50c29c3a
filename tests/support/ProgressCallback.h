// A download status callback for tests and benchmarks that only cares about
// progress: every other call is accepted and ignored, as the dialog's sink does.
#pragma once

#include "UrlMon.h"

class CProgressCallback : public IBindStatusCallback {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOTIMPL;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnStartBinding(DWORD, IBinding*) override { return S_OK; }
    HRESULT GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT OnLowResource(DWORD) override { return S_OK; }
    HRESULT OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
    HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
    HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
    HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

protected:
    ~CProgressCallback() = default;
};
