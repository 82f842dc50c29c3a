/*
 * Waits for worker threads on the thread that owns a window, and checks which messages are handled
 * during the wait, in what order and through which API variant. The window procedure logs to the
 * shared MessageLog, whose record is compared with expected entries built by Sent and Posted.
 * Workers are often held back by a promise that a handler, a trace callback or the test fulfils,
 * so that the wait cannot end too early. Log, trace and queue outlive a single test, so SetUp and
 * TearDown clear them. CountingPump stands in for a native event source to show that a wait blocks
 * there and is woken.
 */
#include "WaitWithMessageLoop.h"
#include "Handles.h"
#include "LayerThread.h"
#include "MessageLog.h"
#include "Messages.h"
#include "WindowTable.h"
#include "MessagesTesting.h"
#include "NativeEventPump.h"
#include "Threads.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr UINT kMsgA = WM_USER + 1;
constexpr UINT kMsgB = WM_USER + 2;
constexpr UINT kMsgC = WM_USER + 3;
// Bounds the waits on promises, so that a broken wait shows up as a failed check and not as a test
// run that hangs.
constexpr auto kWatchdog = kWatchdogLimit;


// Gives each test a window owned by the test's own thread. Messages sent from other threads are
// therefore handled only while this thread waits or retrieves messages.
class MessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageLog::Instance().Reset();
        m_window = CreateWindowHandle(&MessageLog::CALLBACK_Proc, true);
        m_thread = GetCurrentThreadId();
        // Start each test with an empty queue.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override
    {
        DestroyWindowHandle(m_window);
        // Trace callbacks capture locals of a test by reference, so none may stay installed once
        // the test body has returned, even when an ASSERT ended it early.
        SetMessageApiTraceForTesting(nullptr);
        MessageLog::Instance().Reset();
    }

    // An entry of an expected table: this message and wParam, to the test's
    // window (or hwnd) on the test's thread, sent or posted.
    ExpectedMessage Sent(UINT msg, WPARAM wParam, HWND hwnd = nullptr) const
    {
        // The flags name the fields that matter: here the kind of delivery and wParam. The 0 in
        // the place of lParam is only a filler.
        return {msg, kSent | kWParam, wParam, 0, hwnd ? hwnd : m_window, m_thread};
    }
    ExpectedMessage Posted(UINT msg, WPARAM wParam, HWND hwnd = nullptr) const
    {
        return {msg, kPosted | kWParam, wParam, 0, hwnd ? hwnd : m_window, m_thread};
    }

    HWND m_window = nullptr;
    DWORD m_thread = 0;
};

// The post is queued first and the send comes second, yet the send is handled first, inside
// GetMessageW, which then returns the posted message.
TEST_F(MessageLoopTest, SentMessagesAreHandledBeforePostedOnes)
{
    ASSERT_TRUE(PostMessageW(m_window, kMsgA, 1, 0));
    std::atomic<LRESULT> sendResult{-1};
    HANDLE sender = StartLayerThread([&] { sendResult = SendMessageW(m_window, kMsgB, 2, 0); });
    ASSERT_NE(sender, nullptr);
    // Without this the thread might retrieve the post before the send has arrived, and the order
    // would be left to chance.
    AwaitCondition([&] { return HasPendingSentMessagesForTesting(m_thread); });

    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, kMsgA);
    DispatchMessageW(&msg);

    // The sender can end only after its send is answered, so this also shows that GetMessageW
    // replied to it.
    EXPECT_EQ(WaitForSingleObject(sender, 20000), WAIT_OBJECT_0);
    CloseHandle(sender);
    EXPECT_EQ(sendResult.load(), 3); // the logging procedure answers wParam + 1
    EXPECT_SEQUENCE(MessageLog::Instance().Record(), {Sent(kMsgB, 2), Posted(kMsgA, 1)});
}

// Each send blocks the worker until the test's thread answers, so the worker can end only if the
// wait handles all three. The answers are wParam + 1: 10, 11 and 12 give 11, 12 and 13.
TEST_F(MessageLoopTest, CrossThreadSendIsHandledInsideTheWaitOnTheOwnerThread)
{
    std::atomic<LRESULT> results[3] = {-1, -1, -1};
    HANDLE worker = StartLayerThread([&] {
        for (int i = 0; i < 3; ++i)
            results[i] = SendMessageW(m_window, kMsgB, static_cast<WPARAM>(10 + i), 0);
    });
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(WaitWithMessageLoop(worker));
    CloseHandle(worker);
    EXPECT_SEQUENCE(MessageLog::Instance().Record(), {Sent(kMsgB, 10), Sent(kMsgB, 11), Sent(kMsgB, 12)});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(results[i].load(), 11 + i);
}

// The worker stays alive until the trace sees WM_QUIT being taken. The wait therefore has to
// consume the quit and still go on until the worker ends.
TEST_F(MessageLoopTest, QuitMessageIsConsumedInsideTheWaitWithoutEndingIt)
{
    std::promise<void> quitTaken;
    auto quitTakenFuture = quitTaken.get_future().share();
    std::vector<std::string> apis;
    SetMessageApiTraceForTesting([&](std::string_view api, const MSG& msg) {
        apis.emplace_back(api);
        // A promise can be fulfilled only once, so taking a second WM_QUIT would throw here.
        if (msg.message == WM_QUIT)
            quitTaken.set_value();
    });
    std::atomic<bool> workerEnded{false};
    HANDLE worker = StartLayerThread([&] {
        quitTakenFuture.wait_for(kWatchdog);
        workerEnded = true;
    });
    ASSERT_NE(worker, nullptr);
    PostQuitMessage(7);

    EXPECT_TRUE(WaitWithMessageLoop(worker));
    EXPECT_TRUE(workerEnded.load()) << "the wait ended before the worker did";
    CloseHandle(worker);
    SetMessageApiTraceForTesting(nullptr);

    // Taken with the 8-bit variant (it has no window), never dispatched, not posted again.
    EXPECT_EQ(apis, std::vector<std::string>{"GetMessageA"});
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(MessageLog::Instance().Record().empty());
}

// Three messages in a known order: one without a window, one for the Unicode window, one for the
// 8-bit window. The variant has to change from A to W and back to A.
TEST_F(MessageLoopTest, MessagesWithoutAUnicodeWindowUseThe8BitVariants)
{
    HWND ansiWindow = CreateWindowHandle(&MessageLog::CALLBACK_Proc, false);
    std::promise<void> lastHandled;
    auto lastHandledFuture = lastHandled.get_future().share();
    // The worker ends only after the last of the three messages is handled, so the wait cannot
    // finish with some of them still queued.
    MessageLog::Instance().On(kMsgC, [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        lastHandled.set_value();
        return 0;
    });
    std::vector<std::string> apis;
    SetMessageApiTraceForTesting([&](std::string_view api, const MSG&) { apis.emplace_back(api); });

    HANDLE worker = StartLayerThread([&] { lastHandledFuture.wait_for(kWatchdog); });
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(PostThreadMessageW(m_thread, kMsgA, 1, 0));
    ASSERT_TRUE(PostMessageW(m_window, kMsgB, 2, 0));
    ASSERT_TRUE(PostMessageW(ansiWindow, kMsgC, 3, 0));

    EXPECT_TRUE(WaitWithMessageLoop(worker));
    CloseHandle(worker);
    SetMessageApiTraceForTesting(nullptr);

    EXPECT_EQ(apis, (std::vector<std::string>{"GetMessageA", "DispatchMessageA", "GetMessageW", "DispatchMessageW",
                                              "GetMessageA", "DispatchMessageA"}));
    // The thread message reaches no window procedure.
    EXPECT_SEQUENCE(MessageLog::Instance().Record(), {Posted(kMsgB, 2), Posted(kMsgC, 3, ansiWindow)});
    DestroyWindowHandle(ansiWindow);
}

// The handle is already signalled and a message is queued as well. The handle wins, and the
// message has to be left in the queue for whoever retrieves next.
TEST_F(MessageLoopTest, WorkerAlreadyEndedReturnsAtOnceWithoutDispatching)
{
    HANDLE worker = StartLayerThread([] {});
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker, 20000), WAIT_OBJECT_0);
    ASSERT_TRUE(PostMessageW(m_window, kMsgA, 1, 0));

    EXPECT_TRUE(WaitWithMessageLoop(worker));
    CloseHandle(worker);
    EXPECT_TRUE(MessageLog::Instance().Record().empty());
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, kMsgA);
}

// The outer wait dispatches A, whose handler starts a second worker and waits for it in turn. That
// inner wait handles B while A is still running, so the record reads A, B and then perhaps C.
TEST_F(MessageLoopTest, AWaitNestedInAHandlerRunsToItsEndBeforeTheOuterOneGoesOn)
{
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    HANDLE outer = StartLayerThread([&] { releaseFuture.wait_for(kWatchdog); });
    ASSERT_NE(outer, nullptr);

    MessageLog::Instance().On(kMsgA, [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        HANDLE inner = StartLayerThread([&] { SendMessageW(m_window, kMsgB, 20, 0); });
        EXPECT_TRUE(WaitWithMessageLoop(inner));
        CloseHandle(inner);
        // Posted before the outer worker is released, so C is in the queue by the time the outer
        // wait can end.
        PostMessageW(m_window, kMsgC, 30, 0);
        release.set_value();
        return 0;
    });
    ASSERT_TRUE(PostMessageW(m_window, kMsgA, 10, 0));

    EXPECT_TRUE(WaitWithMessageLoop(outer));
    CloseHandle(outer);
    // The outer worker may end before or after the last post is dispatched.
    ExpectedMessage last = Posted(kMsgC, 30);
    last.flags |= kOptional;
    EXPECT_SEQUENCE(MessageLog::Instance().Record(), {Posted(kMsgA, 10), Sent(kMsgB, 20), last});
}

// The quit is posted first and still comes last, with the exit code 42 in wParam. The value 0x5
// stands for a handle that belongs to no window.
TEST_F(MessageLoopTest, GetMessageReturnsZeroForQuitAndMinusOneForABadWindow)
{
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x5), 0, 0), -1);
    PostQuitMessage(42);
    ASSERT_TRUE(PostMessageW(m_window, kMsgA, 1, 0));
    // Posted messages come before the quit message.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, kMsgA);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 42u);
}

// PeekMessage and GetMessage retrieve WM_QUIT whatever range they filter on,
// and it is a thread message, so no window filter keeps it back either; a
// posted message that passes the filter still comes first.
TEST_F(MessageLoopTest, QuitMessageIsRetrievedWhateverTheFilters)
{
    // One set of filters for PeekMessageW and GetMessageW. A range of 0 to 0 filters nothing, and
    // WM_QUIT lies below WM_USER, so a range from kMsgA up leaves it out.
    struct Row {
        const char* name;
        bool byWindow;
        UINT minMsg, maxMsg;
    };
    const Row rows[] = {
        {"no filter", false, 0, 0},
        {"window filter", true, 0, 0},
        {"range that leaves WM_QUIT out", false, kMsgA, kMsgC},
        {"window and range filters", true, kMsgA, kMsgA},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HWND filter = row.byWindow ? m_window : nullptr;
        PostQuitMessage(3);
        ASSERT_TRUE(PostMessageW(m_window, kMsgA, 1, 0));
        MSG msg;
        // Peeking without removal must show the same message that GetMessageW then takes, so each
        // message is checked twice, first kMsgA and then the quit.
        ASSERT_TRUE(PeekMessageW(&msg, filter, row.minMsg, row.maxMsg, PM_NOREMOVE));
        EXPECT_EQ(msg.message, kMsgA);
        EXPECT_EQ(GetMessageW(&msg, filter, row.minMsg, row.maxMsg), 1);
        EXPECT_EQ(msg.message, kMsgA);
        ASSERT_TRUE(PeekMessageW(&msg, filter, row.minMsg, row.maxMsg, PM_NOREMOVE));
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(GetMessageW(&msg, filter, row.minMsg, row.maxMsg), 0);
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 3u);
        // The queue has to be empty again here, or a leftover quit would spoil the next row.
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "taken once";
    }
}

// The owner thread creates a window and then blocks without handling messages, so a send to it
// stays pending until the thread ends.
TEST_F(MessageLoopTest, SendToAThreadThatHasEndedDoesNotHang)
{
    std::promise<HWND> created;
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    HANDLE owner = StartLayerThread([&] {
        created.set_value(CreateWindowHandle(&MessageLog::CALLBACK_Proc, true));
        releaseFuture.wait_for(kWatchdog);
    });
    ASSERT_NE(owner, nullptr);
    HWND foreign = created.get_future().get();

    // A send pending when the owner ends is released with 0...
    std::future<LRESULT> pending = std::async(std::launch::async, [&] { return SendMessageW(foreign, kMsgA, 5, 0); });
    // Releasing the owner before the send is queued would test only the later case, a send to a
    // thread that is already gone.
    AwaitCondition([&] { return HasPendingSentMessagesForTesting(GetWindowThreadId(foreign)); });
    release.set_value();
    ASSERT_EQ(pending.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_EQ(pending.get(), 0);
    ASSERT_EQ(WaitForSingleObject(owner, 20000), WAIT_OBJECT_0);
    CloseHandle(owner);
    // ...and a later one returns at once.
    EXPECT_EQ(SendMessageW(foreign, kMsgA, 6, 0), 0);
    EXPECT_FALSE(PostMessageW(foreign, kMsgA, 6, 0));
    EXPECT_TRUE(MessageLog::Instance().Record().empty());
    DestroyWindowHandle(foreign);
}

// A pump that stands for a native event system: it counts its calls and
// blocks on its own condition until woken.
class CountingPump : public INativeEventPump {
public:
    // A wake-up that came before the call is remembered in m_woken, so the pump then returns
    // without blocking. The flag is cleared on the way out, so one wake-up serves one call.
    void Pump(bool block, DWORD timeoutMs) override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        if (block && !m_woken) {
            ++m_blocks;
            // Tells AwaitBlocked that the pump is about to wait. The mutex is held until the wait
            // releases it, so no wake-up can slip in between.
            m_cv.notify_all();
            if (timeoutMs == INFINITE)
                m_cv.wait(lock, [&] { return m_woken; });
            else
                m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_woken; });
        }
        m_woken = false;
    }
    // Called from other threads. The flag is set under the lock, so a waiter cannot miss it, and
    // everyone is notified because AwaitBlocked waits on the same condition.
    void WakeUp() override
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        ++m_wakeUps;
        m_cv.notify_all();
    }
    int Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // True once the waiting thread has blocked in the pump at least once.
    bool AwaitBlocked()
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, kWatchdog, [&] { return m_blocks > 0; });
    }
    int WakeUps()
    {
        std::lock_guard lock(m_mutex);
        return m_wakeUps;
    }

private:
    // Guards the flag and the counters, which the waiting thread and the threads that wake it both
    // use.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
    int m_calls = 0;
    int m_blocks = 0;
    int m_wakeUps = 0;
};

// The worker sends only after the pump has blocked, then ends; the answer is 1 + 1 = 2. The counts
// are checked as lower bounds, because the number of rounds depends on timing.
TEST_F(MessageLoopTest, WaitsBlockInTheNativePumpAndAreWokenBySendsAndTheWorkersEnd)
{
    CountingPump pump;
    SetThreadNativeEventPump(&pump);
    std::atomic<LRESULT> result{-1};
    // The send goes only once the wait has blocked, so it is the send that wakes it.
    std::atomic<bool> sawBlock{false};
    HANDLE worker = StartLayerThread([&] {
        sawBlock = pump.AwaitBlocked();
        result = SendMessageW(m_window, kMsgB, 1, 0);
    });
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(WaitWithMessageLoop(worker));
    CloseHandle(worker);
    // The pump is a local of this test, so the thread has to let go of it before the test returns.
    SetThreadNativeEventPump(nullptr);

    EXPECT_EQ(result.load(), 2);
    EXPECT_SEQUENCE(MessageLog::Instance().Record(), {Sent(kMsgB, 1)});
    EXPECT_TRUE(sawBlock.load());
    EXPECT_GE(pump.Calls(), 1);
    EXPECT_GE(pump.WakeUps(), 1);
}

// With one handle, WAIT_OBJECT_0 stands for the handle and WAIT_OBJECT_0 + 1 for a message in the
// queue. Waiting for all handles, or for two of them, is refused with WAIT_FAILED.
TEST_F(MessageLoopTest, MsgWaitTimesOutAndRejectsWhatItDoesNotSupport)
{
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    HANDLE worker = StartLayerThread([&] { releaseFuture.wait_for(kWatchdog); });
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, TRUE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, &worker, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    ASSERT_TRUE(PostMessageW(m_window, kMsgA, 1, 0));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    release.set_value();
    EXPECT_EQ(WaitForSingleObject(worker, 20000), WAIT_OBJECT_0);
    // The posted message has not been taken out of the queue, yet the ended worker is what the
    // wait reports.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(worker));
    // A handle can be closed only once; after that, closing it again and waiting on it both fail.
    EXPECT_FALSE(CloseHandle(worker));
    EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_FAILED);
}

} // namespace
