/*
 * Runs DownloadFile against a local HTTP server and checks which result each caller reads
 * afterwards from g_hrDownload. A call returns once its transfer has ended, while a worker thread
 * does the transfer and reports progress, so the result has to be read on the calling thread
 * before that thread starts another transfer. The tests cover failures, callers on several
 * threads, the reuse of connections, and a transfer started from a message that is dispatched
 * while an outer one waits.
 */
#include "DownloadFile.h"
#include "Handles.h"
#include "LayerThread.h"
#include "Messages.h"
#include "WindowTable.h"
#include "ProgressCallback.h"
#include "RecordingCallback.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"
#include "Threads.h"
#include "ThreadsTesting.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The server is declared after the scratch folder, so it is destroyed first and has stopped before
// the folder object goes.
class DownloadFileTest : public ::testing::Test {
protected:
    DownloadFileTest() : m_scratch("downloadfile")
    {
        m_http.AddFile("/a.txt", "first file");
        m_http.AddFile("/b.bin", TestHttpServer::GeneratedBytes(0, 200000));
        m_http.SetFault("/missing", Fault::Status(404));
    }
    CString Url(const char* path) const { return CString::FromUtf8(m_http.BaseUrl() + path); }
    CString Target(const char* name) const { return ScratchFolder::Str(m_scratch.Path(name)); }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
};

TEST_F(DownloadFileTest, TheCallersResultIsTheResultOfItsOwnLastTransfer)
{
    struct Row {
        const char* name;
        const char* path;
        const char* target;
        bool ok;
    };
    // The order matters: two failures of different origin, one from the server and one from the
    // local disk, come before the last good row. A failure left over from an earlier call would
    // show there.
    const Row rows[] = {
        {"good", "/a.txt", "a.txt", true},
        {"404", "/missing", "m.txt", false},
        {"missing local folder", "/a.txt", "no/such/folder/a.txt", false},
        {"good after a failure", "/b.bin", "b.bin", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DownloadFile(Url(row.path), Target(row.target), nullptr);
        EXPECT_EQ(SUCCEEDED(g_hrDownload), row.ok) << std::hex << g_hrDownload;
    }
    EXPECT_EQ(ScratchFolder::Read(m_scratch.Path("b.bin")), TestHttpServer::GeneratedBytes(0, 200000));
    // The 404 reply has a short body of its own, which must not end up under the target name.
    EXPECT_FALSE(fs::exists(m_scratch.Path("m.txt")));
}

TEST_F(DownloadFileTest, TwoThreadsEachReadTheirOwnResult)
{
    // The async policy forces a second thread; a deferred call would run on this thread inside
    // get() and prove nothing. The lambda returns g_hrDownload itself because the value has to be
    // read on the thread that made the transfer.
    auto other = std::async(std::launch::async, [&] {
        DownloadFile(Url("/missing"), Target("other.txt"), nullptr);
        return g_hrDownload;
    });
    DownloadFile(Url("/a.txt"), Target("mine.txt"), nullptr);
    const HRESULT mine = g_hrDownload;
    EXPECT_TRUE(FAILED(other.get()));
    EXPECT_TRUE(SUCCEEDED(mine));
}

TEST_F(DownloadFileTest, ProgressReachesTheCallbackOnTheWorkerAndEndsAtTheSize)
{
    CRecordingCallback callback;
    DownloadFile(Url("/b.bin"), Target("b.bin"), &callback);
    ASSERT_TRUE(SUCCEEDED(g_hrDownload));
    const auto reports = callback.Reports();
    ASSERT_FALSE(reports.empty());
    for (const auto& report : reports)
        EXPECT_NE(report.thread, std::this_thread::get_id()) << "reports come from the worker";
    // The last report must be complete, 200000 of 200000, the size of /b.bin. Earlier reports may
    // come at any step, so their values are not checked.
    EXPECT_EQ(reports.back().progress, 200000u);
    EXPECT_EQ(reports.back().maximum, 200000u);
}

TEST_F(DownloadFileTest, AWorkerThatCannotStartIsAFailedTransfer)
{
    // The switch is put back before the first check, so a failing expectation cannot leave later
    // tests without workers. With no worker the call must still return and leave a failure, with
    // no file made and no request sent.
    SetThreadCreationFailsForTesting(true);
    DownloadFile(Url("/a.txt"), Target("a.txt"), nullptr);
    SetThreadCreationFailsForTesting(false);
    EXPECT_TRUE(FAILED(g_hrDownload));
    EXPECT_FALSE(fs::exists(m_scratch.Path("a.txt")));
    EXPECT_TRUE(m_http.RequestedPaths().empty());
}

// Each file's worker borrows its caller's connection.
TEST_F(DownloadFileTest, OneCallersTransfersOneAfterAnotherReuseOneConnection)
{
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        DownloadFile(Url("/a.txt"), Target(name), nullptr);
        ASSERT_TRUE(SUCCEEDED(g_hrDownload)) << name;
    }
    // Three requests over one accepted connection prove the reuse; the request count rules out
    // that a file was simply not fetched.
    EXPECT_EQ(m_http.RequestedPaths().size(), 3u);
    EXPECT_EQ(m_http.AcceptedConnections(), 1u);
}

// The catalogue thread and a job transfer at the same time: each caller on
// its own connection, each caller's files one after another on one.
TEST_F(DownloadFileTest, TwoCallersAtTheSameTimeEachKeepTheirOwnConnection)
{
    // 30 bytes at one per 20 ms take about 600 ms, which leaves time for the job's files to run
    // beside this transfer.
    m_http.SetFault("/slow", Fault::Drip(std::chrono::milliseconds(20), 30));
    // Starting from E_FAIL, a transfer that never ran counts as failed.
    HRESULT catalogue[2] = {E_FAIL, E_FAIL};
    HANDLE hCatalogue = StartLayerThread([&] {
        DownloadFile(Url("/a.txt"), Target("before-slow.txt"), nullptr);
        catalogue[0] = g_hrDownload;
        // A dripping body ends with its connection, so it comes last.
        DownloadFile(Url("/slow"), Target("slow.bin"), nullptr);
        catalogue[1] = g_hrDownload;
    });
    ASSERT_NE(hCatalogue, nullptr);
    // From here the catalogue thread is known to be inside its second transfer, so the job's
    // downloads begin while that connection is in use.
    ASSERT_TRUE(m_http.WaitForRequest("/slow", std::chrono::seconds(20)));
    std::vector<HRESULT> job;
    for (const char* name : {"j1.bin", "j2.bin", "j3.bin", "j4.bin"}) {
        DownloadFile(Url("/b.bin"), Target(name), nullptr);
        job.push_back(g_hrDownload);
    }
    // The thread writes catalogue[] without a lock, so the array is read only after the thread has
    // ended.
    ASSERT_EQ(WaitForSingleObject(hCatalogue, 30000), WAIT_OBJECT_0);
    CloseHandle(hCatalogue);

    for (const HRESULT hr : job)
        EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(catalogue[0], S_OK);
    EXPECT_EQ(catalogue[1], S_OK);
    EXPECT_EQ(fs::file_size(m_scratch.Path("slow.bin")), 30u);
    EXPECT_EQ(ScratchFolder::Read(m_scratch.Path("j4.bin")), TestHttpServer::GeneratedBytes(0, 200000));
    EXPECT_EQ(ScratchFolder::Read(m_scratch.Path("before-slow.txt")), "first file");
    // Six files in all: the catalogue's two share one connection and the job's four share the
    // other.
    EXPECT_EQ(m_http.AcceptedConnections(), 2u) << "one connection per caller";
}

// A connection idle in one caller's cache is never taken by another caller,
// which might transfer while the first one does again.
TEST_F(DownloadFileTest, AnIdleConnectionOfOneCallerIsNotTakenByAnother)
{
    // Two promises fix the order: `first` tells that the other thread's transfer is over, and
    // `mainDone` keeps that thread alive until this one has made its own.
    std::promise<HRESULT> first;
    std::promise<void> mainDone;
    HANDLE hOther = StartLayerThread([&] {
        DownloadFile(Url("/a.txt"), Target("other.txt"), nullptr);
        first.set_value(g_hrDownload);
        mainDone.get_future().wait(); // still alive, its connection idle
    });
    ASSERT_NE(hOther, nullptr);
    const HRESULT otherResult = first.get_future().get();
    DownloadFile(Url("/a.txt"), Target("mine.txt"), nullptr);
    const HRESULT mine = g_hrDownload;
    mainDone.set_value();
    WaitForSingleObject(hOther, INFINITE);
    CloseHandle(hOther);

    EXPECT_EQ(otherResult, S_OK);
    EXPECT_EQ(mine, S_OK);
    // A cache shared between callers would hand over the idle connection and give 1 here.
    EXPECT_EQ(m_http.AcceptedConnections(), 2u);
}

// lParam carries a pointer to the caller's std::function, not a copy, so that object has to live
// until the message has been dispatched.
LRESULT NestedProc(HWND, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg == WM_USER) {
        auto* test = reinterpret_cast<std::function<void()>*>(lParam);
        (*test)();
    }
    return 0;
}

// Notes, on the worker, when a transfer's last report (its end) arrives.
class CEndOrder final : public CProgressCallback {
public:
    // Both callbacks of a test share one mutex and one list, since their workers may report at the
    // same time. Only references are kept, so the two must outlive the callback.
    CEndOrder(std::mutex& mutex, std::vector<std::string>& ends, std::string name)
        : m_mutex(mutex), m_ends(ends), m_name(std::move(name))
    {
    }
    HRESULT OnProgress(ULONG, ULONG, ULONG status, LPCWSTR) override
    {
        if (status == BINDSTATUS_ENDDOWNLOADDATA) {
            std::lock_guard lock(m_mutex);
            m_ends.push_back(m_name);
        }
        return S_OK;
    }

private:
    std::mutex& m_mutex;
    std::vector<std::string>& m_ends;
    std::string m_name;
};

// A transfer started inside another's wait (the waiting thread keeps
// dispatching): the outer and the inner result, and which worker ends first.
struct NestedRow {
    const char* name;
    const char* outerPath;
    const char* innerPath;
    bool outerSucceeds;
    bool innerSucceeds;
    // The ends of the successful transfers, in order ("inner", "outer").
    std::vector<std::string> ends;
    // The inner transfer starts once the server has the outer request.
    bool innerAwaitsOuterRequest = false;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of NestedRow;
// without it a failure would print the row's raw bytes.
void PrintTo(const NestedRow& row, std::ostream* out) { *out << row.name; }

// In the first row the outer 404 is settled while the inner file still drips. The outer call
// cannot return before the inner one, which runs on top of it on the same stack, so the later
// success must not replace the earlier failure. The other rows let the inner transfer finish
// first, once with success and once with failure.
const NestedRow kNestedRows[] = {
    {"OuterFailureEndsFirstInnerSuccessDoesNotOverwriteIt", "/missing", "/drip60", false, true, {"inner"}, true},
    {"InnerSuccessEndsFirstOuterSuccessAfter", "/drip40", "/a.txt", true, true, {"inner", "outer"}},
    {"InnerFailureEndsFirstOuterSuccessAfter", "/drip40", "/missing", true, false, {"outer"}},
};

class NestedResultTest : public DownloadFileTest, public ::testing::WithParamInterface<NestedRow> {
protected:
    // A watchdog that fired has begun the sticky shutdown.
    void TearDown() override { ResetShutdownForTesting(); }
};

TEST_P(NestedResultTest, EachCallerReadsItsOwnResult)
{
    const NestedRow& row = GetParam();
    // The dripping files end long after the others.
    m_http.SetFault("/drip40", Fault::Drip(std::chrono::milliseconds(20), 40));
    // At one byte per interval, /drip40 takes about 800 ms and /drip60 about 600 ms, far below the
    // 15 seconds after which the server drops a dripping connection.
    m_http.SetFault("/drip60", Fault::Drip(std::chrono::milliseconds(10), 60));
    std::mutex mutex;
    std::vector<std::string> ends;
    CEndOrder outerCallback(mutex, ends, "outer");
    CEndOrder innerCallback(mutex, ends, "inner");

    // The window belongs to this thread, so the posted message stays in its queue until the outer
    // transfer's wait dispatches it.
    HWND window = CreateWindowHandle(&NestedProc, true);
    HRESULT inner = E_FAIL;
    bool ranInside = false;
    std::function<void()> nested = [&] {
        ranInside = true;
        if (row.innerAwaitsOuterRequest)
            EXPECT_TRUE(m_http.WaitForRequest(row.outerPath, std::chrono::seconds(20)));
        DownloadFile(Url(row.innerPath), Target("inner.bin"), &innerCallback);
        inner = g_hrDownload;
    };
    // Dispatched by the outer transfer's wait.
    PostMessageW(window, WM_USER, 0, reinterpret_cast<LPARAM>(&nested));
    HRESULT outer = E_FAIL;
    {
        // The limit covers the transfers alone. If they hang, the shutdown is what should end the
        // wait, and the watchdog's destructor then fails the test.
        Watchdog watchdog(std::chrono::seconds(60), [] { BeginShutdown(); });
        DownloadFile(Url(row.outerPath), Target("outer.bin"), &outerCallback);
        // Inner and outer call set g_hrDownload on this same thread, so this copy shows whether
        // the outer result was put in place after the inner call had returned.
        outer = g_hrDownload;
    }
    DestroyWindowHandle(window);

    ASSERT_TRUE(ranInside) << "the inner transfer ran inside the outer wait";
    EXPECT_EQ(SUCCEEDED(outer), row.outerSucceeds) << std::hex << outer;
    EXPECT_EQ(SUCCEEDED(inner), row.innerSucceeds) << std::hex << inner;
    // A successful transfer may be paced out of reports; those that report
    // their end do so in the row's order.
    std::vector<std::string> expectedEnds;
    // Names that never reported are dropped from the expectation: with {"inner", "outer"} in the
    // row and only "outer" seen, {"outer"} is expected. A name the row does not list, such as a
    // failed transfer's, still breaks the comparison.
    for (const std::string& end : row.ends) {
        if (std::find(ends.begin(), ends.end(), end) != ends.end())
            expectedEnds.push_back(end);
    }
    EXPECT_EQ(ends, expectedEnds);
    if (row.outerSucceeds) {
        EXPECT_EQ(ends.empty() ? "" : ends.back(), "outer") << "the outer transfer ends last";
    }
    EXPECT_EQ(fs::exists(m_scratch.Path("outer.bin")), row.outerSucceeds);
    EXPECT_EQ(fs::exists(m_scratch.Path("inner.bin")), row.innerSucceeds);
    // /missing has no entry, and at() would throw for it, so bodies are looked up only for
    // transfers that should succeed.
    const std::map<std::string, std::string> bodies = {{"/a.txt", "first file"},
                                                       {"/drip40", TestHttpServer::GeneratedBytes(0, 40)},
                                                       {"/drip60", TestHttpServer::GeneratedBytes(0, 60)}};
    if (row.outerSucceeds)
        EXPECT_EQ(ScratchFolder::Read(m_scratch.Path("outer.bin")), bodies.at(row.outerPath));
    if (row.innerSucceeds)
        EXPECT_EQ(ScratchFolder::Read(m_scratch.Path("inner.bin")), bodies.at(row.innerPath));
}

// The row names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Nested, NestedResultTest, ::testing::ValuesIn(kNestedRows),
                         [](const ::testing::TestParamInfo<NestedRow>& info) { return std::string(info.param.name); });

} // namespace
