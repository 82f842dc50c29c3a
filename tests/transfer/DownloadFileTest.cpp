#include "DownloadFile.h"
#include "Handles.h"
#include "LayerThread.h"
#include "Messages.h"
#include "RecordingCallback.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"
#include "Threads.h"
#include "ThreadsTesting.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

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
    EXPECT_FALSE(fs::exists(m_scratch.Path("m.txt")));
}

TEST_F(DownloadFileTest, TwoThreadsEachReadTheirOwnResult)
{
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
    EXPECT_EQ(reports.back().progress, 200000u);
    EXPECT_EQ(reports.back().maximum, 200000u);
}

TEST_F(DownloadFileTest, AWorkerThatCannotStartIsAFailedTransfer)
{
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
    EXPECT_EQ(m_http.RequestedPaths().size(), 3u);
    EXPECT_EQ(m_http.AcceptedConnections(), 1u);
}

// The catalogue thread and a job transfer at the same time: each caller on
// its own connection, each caller's files one after another on one.
TEST_F(DownloadFileTest, TwoCallersAtTheSameTimeEachKeepTheirOwnConnection)
{
    m_http.SetFault("/slow", Fault::Drip(std::chrono::milliseconds(20), 30));
    HRESULT catalogue[2] = {E_FAIL, E_FAIL};
    HANDLE hCatalogue = StartLayerThread([&] {
        DownloadFile(Url("/a.txt"), Target("before-slow.txt"), nullptr);
        catalogue[0] = g_hrDownload;
        // A dripping body ends with its connection, so it comes last.
        DownloadFile(Url("/slow"), Target("slow.bin"), nullptr);
        catalogue[1] = g_hrDownload;
    });
    ASSERT_NE(hCatalogue, nullptr);
    ASSERT_TRUE(m_http.WaitForRequest("/slow", std::chrono::seconds(20)));
    std::vector<HRESULT> job;
    for (const char* name : {"j1.bin", "j2.bin", "j3.bin", "j4.bin"}) {
        DownloadFile(Url("/b.bin"), Target(name), nullptr);
        job.push_back(g_hrDownload);
    }
    ASSERT_EQ(WaitForSingleObject(hCatalogue, 30000), WAIT_OBJECT_0);
    CloseHandle(hCatalogue);

    for (const HRESULT hr : job)
        EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(catalogue[0], S_OK);
    EXPECT_EQ(catalogue[1], S_OK);
    EXPECT_EQ(fs::file_size(m_scratch.Path("slow.bin")), 30u);
    EXPECT_EQ(ScratchFolder::Read(m_scratch.Path("j4.bin")), TestHttpServer::GeneratedBytes(0, 200000));
    EXPECT_EQ(ScratchFolder::Read(m_scratch.Path("before-slow.txt")), "first file");
    EXPECT_EQ(m_http.AcceptedConnections(), 2u) << "one connection per caller";
}

// A connection idle in one caller's cache is never taken by another caller,
// which might transfer while the first one does again.
TEST_F(DownloadFileTest, AnIdleConnectionOfOneCallerIsNotTakenByAnother)
{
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
    EXPECT_EQ(m_http.AcceptedConnections(), 2u);
}

LRESULT NestedProc(HWND, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg == WM_USER) {
        auto* test = reinterpret_cast<std::function<void()>*>(lParam);
        (*test)();
    }
    return 0;
}

TEST_F(DownloadFileTest, ATransferStartedInsideAWaitRunsToItsEndFirst)
{
    // The outer file drips slowly, so the nested transfer runs inside its wait.
    m_http.SetFault("/slow", Fault::Drip(std::chrono::milliseconds(20), 40));
    HWND window = CreateWindowHandle(&NestedProc, true);
    HRESULT nested = E_FAIL;
    std::function<void()> inner = [&] {
        DownloadFile(Url("/a.txt"), Target("nested.txt"), nullptr);
        nested = g_hrDownload;
    };
    PostMessageW(window, WM_USER, 0, reinterpret_cast<LPARAM>(&inner));
    DownloadFile(Url("/slow"), Target("outer.txt"), nullptr);
    const HRESULT outer = g_hrDownload;
    DestroyWindowHandle(window);

    EXPECT_TRUE(SUCCEEDED(nested));
    EXPECT_TRUE(SUCCEEDED(outer)) << std::hex << outer;
    EXPECT_EQ(ScratchFolder::Read(m_scratch.Path("nested.txt")), "first file");
    EXPECT_EQ(fs::file_size(m_scratch.Path("outer.txt")), 40u);
}

} // namespace
