// A transfer started inside another's wait (the dialog thread keeps
// dispatching) must leave each caller its own result, whichever worker ends
// first.
#include "DownloadFile.h"
#include "HardeningSupport.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"

namespace {

using namespace hardening;

TEST(NestedResultTest, AnOuterFailureThatEndsFirstIsNotOverwrittenByTheNestedSuccess)
{
    ScratchFolder scratch("nested");
    TestHttpServer http;
    http.SetFault("/missing", Fault::Status(404));
    // The nested file drips, so the outer worker has long ended when it completes.
    http.SetFault("/slow", Fault::Drip(std::chrono::milliseconds(10), 60));
    const auto url = [&](const char* path) { return CString::FromUtf8(http.BaseUrl() + path); };

    HRESULT nested = E_FAIL;
    bool ranInside = false;
    QTimer::singleShot(0, [&] {
        ranInside = true;
        // The outer request has been answered before the nested one starts.
        EXPECT_TRUE(http.WaitForRequest("/missing", std::chrono::seconds(20)));
        DownloadFile(url("/slow"), ScratchFolder::Str(scratch.Path("nested.bin")), nullptr);
        nested = g_hrDownload;
    });
    {
        TransferWatchdog watchdog(std::chrono::seconds(60));
        DownloadFile(url("/missing"), ScratchFolder::Str(scratch.Path("outer.bin")), nullptr);
    }
    const HRESULT outer = g_hrDownload;

    ASSERT_TRUE(ranInside) << "the nested transfer ran inside the outer wait";
    EXPECT_TRUE(SUCCEEDED(nested)) << std::hex << nested;
    EXPECT_TRUE(FAILED(outer)) << "the outer caller reads its own 404, not the nested success";
    EXPECT_FALSE(fs::exists(scratch.Path("outer.bin")));
    EXPECT_EQ(fs::file_size(scratch.Path("nested.bin")), 60u);
}

} // namespace
