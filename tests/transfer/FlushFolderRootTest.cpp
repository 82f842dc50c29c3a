// The flush of a job's folder runs on a worker behind a wait that keeps the
// calling thread's messages flowing: a message the worker sends to a window
// of the waiting thread while the disk flushes is handled there, at once.
#include "FlushFolderRoot.h"

#include "DownloadFile.h"
#include "FolderRoot.h"
#include "FolderRootTesting.h"
#include "Handles.h"
#include "MessageLog.h"
#include "Messages.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr UINT kMsgDuringFlush = WM_USER + 7;

TEST(FlushFolderRootTest, TheWaitingThreadHandlesMessagesWhileTheWorkerFlushes)
{
    ScratchFolder scratch("flushworker");
    const fs::path dest = scratch.Path("dest");
    fs::create_directories(dest);
    TestHttpServer http;
    http.AddFile("/f.txt", "the body");
    CFolderRoot root(ScratchFolder::Str(dest));
    DownloadFile(CString::FromUtf8("http://" + http.HostPort() + "/f.txt"), ScratchFolder::Str(dest) + u"\\f.txt",
                 nullptr);
    ASSERT_EQ(g_hrDownload, S_OK);

    MessageLog::Instance().Reset();
    const HWND window = CreateWindowHandle(&MessageLog::CALLBACK_Proc, true);
    const DWORD waiting = GetCurrentThreadId();
    std::atomic<DWORD> worker{0};
    std::atomic<LRESULT> answer{0};
    // Only a wait that services the thread's sent messages lets this send return.
    SetFileCallTraceForTesting([&](std::string_view call, const std::string&) {
        if (call != "sync")
            return;
        worker = GetCurrentThreadId();
        answer = SendMessageW(window, kMsgDuringFlush, 41, 0);
    });
    const BOOL flushed = FlushFolderRoot(root);
    SetFileCallTraceForTesting(nullptr);
    DestroyWindowHandle(window);

    EXPECT_TRUE(flushed) << GetLastError();
    EXPECT_NE(worker.load(), 0u) << "the job's file was synced";
    EXPECT_NE(worker.load(), waiting);
    EXPECT_EQ(answer.load(), 42);
    const auto handled = MessageLog::Instance().Only({kMsgDuringFlush});
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].thread, waiting);
    EXPECT_TRUE(handled[0].sent);
}

} // namespace
