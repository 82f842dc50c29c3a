/*
 * Checks thread handles, suspended starts and processor masks as the layer offers them. The start
 * routines run on the new thread and report through an atomic passed as their parameter; the tests
 * wait on the handle before they read it. Several tests change the mask of the thread that runs
 * the tests, which also decides what ProcessMask returns, so they have to give the full mask back
 * at the end. Tests that need a mask smaller than the process's are skipped on a single processor.
 */
#include "Handles.h"
#include "Messages.h"
#include "ProcessorMask.h"
#include "Threads.h"
#include "ThreadsTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>



namespace {

// The atomic belongs to the test that starts the thread, so that test must wait for the thread's
// end before the atomic goes out of scope.
DWORD StoreMask(LPVOID p)
{
    *static_cast<std::atomic<DWORD_PTR>*>(p) = CallingThreadProcessorMask();
    return 0;
}

DWORD_PTR ProcessMask()
{
    DWORD_PTR process = 0, system = 0;
    EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_EQ(process & ~system, 0u) << "the process's processors are the system's";
    return process;
}

// The lowest processor of the process alone; 0 when it has only one, since
// then no mask differs from the process's.
DWORD_PTR OneProcessorOfMany()
{
    const DWORD_PTR process = ProcessMask();
    // Keeps the lowest set bit: for 1100 in binary, process - 1 is 1011, and clearing those bits
    // from 1100 leaves 0100.
    return IsOneProcessor(process) ? 0 : process & ~(process - 1);
}

DWORD StoreId(LPVOID p)
{
    *static_cast<std::atomic<DWORD>*>(p) = GetCurrentThreadId();
    return 0;
}

TEST(ThreadTest, ThreadHandleIsSignalledWhenTheThreadEnds)
{
    std::atomic<DWORD> seen{0};
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, &StoreId, &seen, 0, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    // The id handed to the creator must be the one the thread sees for itself.
    EXPECT_EQ(seen.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    // Signalled stays signalled.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(h));
    // A thread that has ended takes no more messages.
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
}

TEST(ThreadTest, AThreadThatCannotStartGivesNoHandle)
{
    SetThreadCreationFailsForTesting(true);
    std::atomic<DWORD> seen{0};
    HANDLE h = CreateThread(nullptr, 0, &StoreId, &seen, 0, nullptr);
    // Switched off before the checks, so a failed check cannot leave thread creation broken for
    // later tests.
    SetThreadCreationFailsForTesting(false);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // Creation works again here, so it is the null start routine that gives no handle.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(ThreadTest, ASuspendedThreadRunsOnlyOnceResumed)
{
    std::atomic<DWORD> seen{0};
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, &StoreId, &seen, CREATE_SUSPENDED, &id);
    ASSERT_NE(h, nullptr);
    // The timeout shows that the thread has not ended, and the zero in `seen` that its routine has
    // not stored anything yet.
    EXPECT_EQ(WaitForSingleObject(h, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(seen.load(), 0u);
    EXPECT_EQ(ResumeThread(h), 1u) << "the previous suspend count";
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(seen.load(), id);
    EXPECT_EQ(ResumeThread(h), 0u) << "not suspended any more";
    EXPECT_TRUE(CloseHandle(h));
    // On a closed handle the result is -1, distinct from the 0 of a thread that is not suspended.
    EXPECT_EQ(ResumeThread(h), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(CreateThread(nullptr, 0, &StoreId, &seen, 0x8, nullptr), nullptr) << "an unknown flag";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A mask given to a suspended thread holds for that thread alone: the system
// thread that ran it runs the next start, which has the process's mask again.
TEST(ThreadTest, AThreadsAffinityIsItsOwnAndTheNextThreadHasTheProcesssAgain)
{
    const DWORD_PTR one = OneProcessorOfMany();
    if (one == 0)
        GTEST_SKIP() << "one processor: no mask differs from the process's";
    const DWORD_PTR process = ProcessMask();
    // Each round pins one thread and then starts a plain one, so a mask left behind on a reused
    // system thread would show up in `plain` or in the next round's previous mask.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::atomic<DWORD_PTR> pinned{0};
        HANDLE h = CreateThread(nullptr, 0, &StoreMask, &pinned, CREATE_SUSPENDED, nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(SetThreadAffinityMask(h, one), process) << "the previous mask";
        // Setting the same mask again returns the one before it, which proves that the first call
        // took hold while the thread was still suspended.
        EXPECT_EQ(SetThreadAffinityMask(h, one), one);
        ASSERT_EQ(ResumeThread(h), 1u);
        ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
        CloseHandle(h);
        EXPECT_EQ(pinned.load(), one);

        std::atomic<DWORD_PTR> plain{0};
        h = CreateThread(nullptr, 0, &StoreMask, &plain, 0, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
        CloseHandle(h);
        EXPECT_EQ(plain.load(), process);
    }
}

TEST(ThreadTest, TheCallingThreadsAffinityChangesAndComesBack)
{
    const DWORD_PTR one = OneProcessorOfMany();
    if (one == 0)
        GTEST_SKIP() << "one processor: no mask differs from the process's";
    const DWORD_PTR process = ProcessMask();
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), one), process);
    EXPECT_EQ(CallingThreadProcessorMask(), one);
    // The number of trailing zero bits is the processor's index: mask 0100 in binary means
    // processor 2.
    EXPECT_EQ(GetCurrentProcessorNumber(), static_cast<DWORD>(__builtin_ctzll(one)));
    // A thread created now still starts with the process's mask, as on Windows.
    std::atomic<DWORD_PTR> seen{0};
    HANDLE h = CreateThread(nullptr, 0, &StoreMask, &seen, 0, nullptr);
    ASSERT_NE(h, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    // The full mask goes back before the result is compared, so a mismatch in `seen` does not
    // leave the thread pinned.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), one);
    EXPECT_EQ(CallingThreadProcessorMask(), process);
    EXPECT_EQ(seen.load(), process);
}

// A user may restrict a running program (taskset -p): the process's set is
// the main thread's as it is now, and a restriction made while the
// application had chosen a processor outlives the application's choice.
TEST(ThreadTest, ARestrictionFromOutsideHoldsForNewThreadsAndOutlivesTheApplicationsChoice)
{
    const DWORD_PTR process = ProcessMask();
    const DWORD_PTR one = OneProcessorOfMany();
    if (one == 0)
        GTEST_SKIP() << "one processor: nothing to restrict";
    // ASSERT_TRUE needs a function that returns void, hence the lambda's body; on failure it
    // leaves the lambda and the test continues.
    auto restrict = [](DWORD_PTR mask) { ASSERT_TRUE(RestrictCallingThread(mask)); };
    // All processors but the lowest: 1111 without 0001 gives 1110. It cannot be empty, since `one`
    // is 0 on a single processor and the test has been skipped by then.
    const DWORD_PTR rest = process & ~one;

    restrict(rest);
    EXPECT_EQ(ProcessMask(), rest);
    std::atomic<DWORD_PTR> seen{0};
    HANDLE h = CreateThread(nullptr, 0, &StoreMask, &seen, 0, nullptr);
    ASSERT_NE(h, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    EXPECT_EQ(seen.load(), rest) << "a new thread starts within the restriction";
    // Cleared first, so that the code read afterwards must come from this refusal.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), one), 0u) << "outside the process's set now";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    restrict(process);

    // Chosen by the application, then restricted from outside, then given back.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), one), process);
    EXPECT_EQ(ProcessMask(), process) << "the application's choice is not the process's set";
    restrict(rest);
    // The thread asks for the full set, but the previous mask returned is already `rest`, because
    // the outside restriction replaced the choice of `one`. What is granted afterwards stays
    // within `rest`.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), rest);
    EXPECT_EQ(CallingThreadProcessorMask(), rest) << "the user's restriction stays";
    restrict(process);
    EXPECT_EQ(CallingThreadProcessorMask(), process);
}

TEST(ThreadTest, AffinityMasksOutsideTheProcessOrForARunningThreadAreRefused)
{
    struct Row {
        const char* name;
        DWORD_PTR mask;
    };
    const DWORD_PTR process = ProcessMask();
    std::vector<Row> rows = {{"empty", 0}};
    // The lowest processor the process may not use, if there is one.
    if (const DWORD_PTR outside = ~process & (process + 1)) {
        // The expression above picks the lowest clear bit: for 0101, adding 1 gives 0110, and the
        // bit of it not in the process's mask is 0010. With all bits set it is 0, and neither row
        // is added.
        rows.push_back({"a processor outside the process's", outside});
        rows.push_back({"the process's and one more", process | outside});
    }
    std::atomic<DWORD> seen{0};
    HANDLE running = CreateThread(nullptr, 0, &StoreId, &seen, 0, nullptr);
    ASSERT_NE(running, nullptr);
    // Waiting here settles the state: the thread has surely started, and ended, by the time its
    // mask is asked for.
    WaitForSingleObject(running, INFINITE);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), row.mask), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(CallingThreadProcessorMask(), process) << "a refused mask changes nothing";
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetThreadAffinityMask(running, process), 0u) << "a thread that runs (or ran) already";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(running);
    DWORD_PTR a = 0, b = 0;
    // A thread's handle where a process's is expected must be refused.
    EXPECT_FALSE(GetProcessAffinityMask(GetCurrentThread(), &a, &b));
}

} // namespace
