// A download status callback that records every report with the thread it
// came on, and answers E_ABORT when the status given arrives (0: never). The
// transfers call nothing but OnProgress: any other call fails the test.
#pragma once

#include "UrlMon.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Reports are kept under one mutex, so a transfer may report from its own thread while the test
// reads. No reference count is kept: whoever creates the object owns it, and it must outlive the
// transfer that uses it.
class CRecordingCallback : public IBindStatusCallback {
public:
    struct Report {
        ULONG progress;
        ULONG maximum;
        ULONG status;
        std::u16string text;
        std::thread::id thread;
    };

    explicit CRecordingCallback(ULONG cancelAt = 0) : m_cancelAt(cancelAt) {}

    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnStartBinding(DWORD, IBinding*) override { return Unexpected(); }
    HRESULT GetPriority(LONG*) override { return Unexpected(); }
    HRESULT OnLowResource(DWORD) override { return Unexpected(); }
    // Stores the report before choosing the answer, so the one that triggers E_ABORT is in the
    // record too. With cancelAt 4, a report of status 4 is recorded and then refused, while status
    // 5 gets S_OK.
    HRESULT OnProgress(ULONG progress, ULONG maximum, ULONG status, LPCWSTR text) override
    {
        std::lock_guard lock(m_mutex);
        // A null text becomes "(null)", because a u16string cannot be built from a null pointer.
        m_reports.push_back({progress, maximum, status, text ? text : u"(null)", std::this_thread::get_id()});
        return status == m_cancelAt ? E_ABORT : S_OK;
    }
    HRESULT OnStopBinding(HRESULT, LPCWSTR) override { return Unexpected(); }
    HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return Unexpected(); }
    HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return Unexpected(); }
    HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return Unexpected(); }

    // Hands out a copy, so later reports do not disturb what the caller walks through.
    std::vector<Report> Reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

private:
    HRESULT Unexpected()
    {
        // ADD_FAILURE marks the test as failed without leaving the function, and S_OK lets the
        // transfer go on.
        ADD_FAILURE() << "only OnProgress is called";
        return S_OK;
    }

    ULONG m_cancelAt;
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// One line a report, for failure messages.
inline std::string Describe(const std::vector<CRecordingCallback::Report>& reports)
{
    std::string out;
    for (const CRecordingCallback::Report& r : reports)
        out += "  status " + std::to_string(r.status) + " " + std::to_string(r.progress) + "/" +
               std::to_string(r.maximum) + "\n";
    return out;
}
