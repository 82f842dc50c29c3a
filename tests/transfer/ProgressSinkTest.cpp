/*
 * Sends calls through the IBindStatusCallback side of a progress sink and checks what reaches the
 * SetProgress override. CRecordingSink stores each report in order, so a test can compare what it
 * sent with what arrived.
 */
#include "IDownloadProgressDlg.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Report {
    ULONG progress, maximum, status;
    LPCWSTR text;
    // The text is compared as a pointer, not by its characters, so equal reports prove that the
    // very same pointer was passed on.
    bool operator==(const Report&) const = default;
};

class CRecordingSink : public IDownloadProgressDlg {
public:
    void SetProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, LPCWSTR szStatusText) override
    {
        reports.push_back({ulProgress, ulProgressMax, ulStatusCode, szStatusText});
    }
    std::vector<Report> reports;
};

TEST(ProgressSinkTest, QueryInterfaceRefusesEveryInterfaceWithANullOutPointer)
{
    CRecordingSink sink;
    IBindStatusCallback* callback = &sink;
    for (const IID* iid : {&IID_IUnknown, &IID_IBindStatusCallback}) {
        // Starts non-null, so the null check below proves that QueryInterface itself cleared it.
        void* out = &sink;
        EXPECT_EQ(callback->QueryInterface(*iid, &out), E_NOTIMPL);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(ProgressSinkTest, OnProgressForwardsAllFourValuesUnchanged)
{
    CRecordingSink sink;
    IBindStatusCallback* callback = &sink;
    const WCHAR* url = u"http://127.0.0.1/install/a.bin";
    const std::vector<Report> sent = {
        {0, 0, BINDSTATUS_BEGINDOWNLOADDATA, nullptr},
        {5, 0, 999, url},
        {0x7FFFFFFF, 0xFFFFFFFF, BINDSTATUS_ENDDOWNLOADDATA, u""},
        {7, 3, BINDSTATUS_DOWNLOADINGDATA, url},
    };
    for (const Report& r : sent)
        EXPECT_EQ(callback->OnProgress(r.progress, r.maximum, r.status, r.text), S_OK);
    EXPECT_EQ(sink.reports, sent);
}

} // namespace
