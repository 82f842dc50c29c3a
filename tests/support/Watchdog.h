// Bounds for tests that wait on other threads: a watchdog that acts when a
// guarded scope outlives its limit, and a wait for a condition with a limit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

inline constexpr std::chrono::seconds kWatchdogLimit{20};

// Calls `fire` from its own thread when the scope outlives `limit` (to free
// whatever hangs: abort the transfers, post a quit) and then fails the test.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::function<void()> fire)
        : m_thread([this, limit, fire = std::move(fire)] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  m_fired = true;
                  lock.unlock();
                  fire();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
        EXPECT_FALSE(m_fired) << "watchdog: the guarded code did not end by itself";
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};

// Sleeps between looks until cond holds; false (and a failure) when the
// limit passes first. Sleeping, not yielding: on two cores a spinning waiter
// takes a core from the very thread it waits for. The pause grows from 50 us
// to 2 ms, so a quick condition is still seen at once.
template <class Cond>
bool AwaitCondition(Cond cond, std::chrono::seconds limit = kWatchdogLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::microseconds pause(50);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "watchdog: the awaited condition never held";
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    return true;
}
