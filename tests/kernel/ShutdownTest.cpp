#include "Handles.h"
#include "LayerHooks.h"
#include "LayerThread.h"
#include "Messages.h"
#include "ModalLoop.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "Threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <ostream>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A layer thread that ends only when released: its handle is a wait that
// nothing but the shutdown can cut short.
class Blocker {
public:
    Blocker() : m_handle(StartLayerThread([released = m_released] { released.wait(); })) {}
    ~Blocker()
    {
        m_release.set_value();
        WaitForSingleObject(m_handle, INFINITE);
        CloseHandle(m_handle);
    }
    HANDLE Handle() const { return m_handle; }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released{m_release.get_future().share()};
    HANDLE m_handle = nullptr;
};

// Waits on the calling thread's queue until the shutdown is seen, at most `limit`.
bool WaitForShutdown(HANDLE never, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!IsShuttingDown()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        const DWORD result = MsgWaitForMultipleObjects(1, &never, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
        MSG msg;
        while (result == WAIT_OBJECT_0 + 1 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    return true;
}

class ShutdownTest : public ::testing::Test {
protected:
    ShutdownTest() { ResetShutdownForTesting(); }
    ~ShutdownTest() override { ResetShutdownForTesting(); }
};

// Begun once, the shutdown wakes each thread once: a second begin posts nothing.
TEST_F(ShutdownTest, IsStickyAndWakesEachThreadOnce)
{
    GetCurrentThreadId();
    EXPECT_FALSE(IsShuttingDown());
    BeginShutdown();
    BeginShutdown();
    EXPECT_TRUE(IsShuttingDown());
    int wakeUps = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        wakeUps += msg.message == WM_NULL ? 1 : 0;
    EXPECT_EQ(wakeUps, 1);
}

// A thread blocked in a wait without any native pump (a program without
// windows) is woken by a shutdown begun on another thread.
TEST_F(ShutdownTest, WakesAThreadBlockedInAWaitOnAHandle)
{
    Blocker never;
    std::promise<DWORD> woken;
    std::promise<void> queued;
    std::thread blocked([&] {
        GetCurrentThreadId(); // the queue exists before the shutdown
        queued.set_value();
        const HANDLE h = never.Handle();
        woken.set_value(MsgWaitForMultipleObjects(1, &h, FALSE, 20000, QS_ALLINPUT));
    });
    queued.get_future().wait();
    BeginShutdown();
    auto outcome = woken.get_future();
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready) << "the wait was not woken";
    EXPECT_EQ(outcome.get(), WAIT_OBJECT_0 + 1);
    blocked.join();
}

// A modal loop that watches the shutdown ends when another thread begins it.
TEST_F(ShutdownTest, EndsAModalLoopThatWatchesIt)
{
    std::promise<DWORD> running;
    std::promise<void> ended;
    std::thread loop([&] {
        running.set_value(GetCurrentThreadId());
        kernel::RunModalLoop([] { return IsShuttingDown(); });
        ended.set_value();
    });
    const DWORD loopThread = running.get_future().get();
    BeginShutdown();
    const bool endedInTime = ended.get_future().wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(endedInTime);
    if (!endedInTime)
        PostThreadMessageW(loopThread, WM_QUIT, 0, 0); // the watchdog: a quit ends any modal loop
    loop.join();
}

struct SignalRow {
    const char* name;
    int signal;
};

void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

class ShutdownSignalTest : public ShutdownTest, public ::testing::WithParamInterface<SignalRow> {};

// The signal only hands off; the watcher begins the shutdown, which wakes
// this thread's wait as closing the window would.
TEST_P(ShutdownSignalTest, ASignalBeginsTheShutdownAndWakesWaits)
{
    ASSERT_TRUE(InstallShutdownSignals());
    ASSERT_TRUE(InstallShutdownSignals()) << "installing twice is harmless";
    Blocker never;
    GetCurrentThreadId();
    ASSERT_EQ(kill(getpid(), GetParam().signal), 0);
    EXPECT_TRUE(WaitForShutdown(never.Handle(), 10s)) << "no shutdown after " << GetParam().name;
}

// A second signal, of any of the three kinds, takes the default action at once.
TEST_P(ShutdownSignalTest, ASecondSignalEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int second = GetParam().signal;
    EXPECT_EXIT(
        {
            InstallShutdownSignals();
            kill(getpid(), SIGTERM);
            // The first one has been handed off once the shutdown is seen.
            while (!IsShuttingDown())
                std::this_thread::sleep_for(1ms);
            kill(getpid(), second);
            std::this_thread::sleep_for(20s);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(second), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ShutdownSignalTest,
                         ::testing::Values(SignalRow{"SIGTERM", SIGTERM}, SignalRow{"SIGINT", SIGINT},
                                           SignalRow{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// Writing to a pipe nobody reads is an error result, not the end of the process.
TEST_F(ShutdownTest, SigpipeIsIgnoredOnceInstalled)
{
    ASSERT_TRUE(InstallShutdownSignals());
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const char byte = 'x';
    EXPECT_EQ(write(fds[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

DWORD ReportCaller(LPVOID p)
{
    static_cast<std::atomic<DWORD>*>(p)->store(kernel::CallerThreadId());
    return 0;
}

// The transfers learn which thread waits for their worker through this.
TEST(CallerThreadTest, IsTheCreatorForAThreadOfCreateThreadAndItselfOtherwise)
{
    std::atomic<DWORD> seen{0};
    HANDLE h = CreateThread(nullptr, 0, &ReportCaller, &seen, 0, nullptr);
    ASSERT_NE(h, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    EXPECT_EQ(seen.load(), GetCurrentThreadId());

    DWORD own = 0;
    DWORD caller = 1;
    std::thread plain([&] {
        own = GetCurrentThreadId();
        caller = kernel::CallerThreadId();
    });
    plain.join();
    EXPECT_EQ(caller, own);
}

// A caller's resources can be freed when it ends.
TEST(CallerThreadTest, EndHooksRunWithTheIdOfTheThreadThatEnded)
{
    static std::mutex mutex;
    static std::vector<DWORD> ended;
    kernel::AddThreadEndHook([](DWORD id) {
        std::lock_guard lock(mutex);
        ended.push_back(id);
    });
    DWORD id = 0;
    HANDLE h = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, &id);
    ASSERT_NE(h, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    DWORD plainId = 0;
    std::thread plain([&] { plainId = GetCurrentThreadId(); });
    plain.join();
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(ended.begin(), ended.end(), id), ended.end());
    EXPECT_NE(std::find(ended.begin(), ended.end(), plainId), ended.end());
}

} // namespace
