/*
 * Checks that a thread's handle becomes signalled when the thread ends and stays so, and that a
 * thread that cannot start yields a null handle and an error code.
 */
#include "Handles.h"
#include "Messages.h"
#include "Threads.h"
#include "ThreadsTesting.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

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
    // The wait must come before the test returns, as the thread writes through a pointer to the
    // local variable seen.
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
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
    // Switched off again so that the last call fails for its null start routine alone.
    SetThreadCreationFailsForTesting(false);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

} // namespace
