/*
 * Publishes the names of partial files in a fixed set of slots, from which a signal handler can
 * unlink them. Set claims and fills a slot, Clear gives it back, and atomics stand in for locks
 * between them and RemoveLivePartialFiles.
 */
#include "LivePartialFiles.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kernel {

namespace {

// One per transfer running at once: the catalogue thread and a job need two.
constexpr int kSlots = 16;

enum State : int { kFree, kClaimed, kLive };

struct Slot {
    std::atomic<int> state{kFree};
    // Odd while the slot is being written; the handler takes a copy only
    // when it saw the same even count before and after.
    std::atomic<unsigned> sequence{0};
    // Only the number is kept, so the folder must stay open until Clear.
    std::atomic<int> folderFd{-1};
    char name[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "the signal handler needs lock-free slots");

Slot g_slots[kSlots];

} // namespace

void CLivePartialFile::Set(int folderFd, const std::string& name)
{
    Clear();
    if (name.size() >= PATH_MAX)
        return;
    // When every slot is taken the loop ends without one, and the handler will not know of this
    // file.
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kClaimed))
            continue;
        Slot& slot = g_slots[i];
        // In a fresh slot the count goes from 0 to 1 during the write and to 2 after it; kLive is
        // stored last.
        slot.sequence.fetch_add(1, std::memory_order_acq_rel);
        slot.folderFd.store(folderFd, std::memory_order_relaxed);
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.sequence.fetch_add(1, std::memory_order_acq_rel);
        slot.state.store(kLive, std::memory_order_release);
        m_slot = i;
        return;
    }
}

void CLivePartialFile::Clear()
{
    if (m_slot < 0)
        return;
    g_slots[m_slot].state.store(kFree, std::memory_order_release);
    m_slot = -1;
}

void RemoveLivePartialFiles()
{
    for (Slot& slot : g_slots) {
        const unsigned before = slot.sequence.load(std::memory_order_acquire);
        // A slot being written is skipped, not waited for: the interrupted thread may be its
        // writer and could never finish.
        if ((before & 1) != 0 || slot.state.load(std::memory_order_acquire) != kLive)
            continue;
        char name[PATH_MAX];
        std::memcpy(name, slot.name, sizeof name);
        const int folderFd = slot.folderFd.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // A slot refilled during the copy has moved on, say from 2 to 4, so the possibly mixed
        // name is dropped.
        if (slot.sequence.load(std::memory_order_relaxed) != before)
            continue;
        name[PATH_MAX - 1] = '\0';
        ::unlinkat(folderFd, name, 0);
    }
}

} // namespace kernel
