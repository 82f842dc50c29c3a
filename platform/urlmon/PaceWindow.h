// The low-speed rule as an average: a transfer must receive at least
// `bytesPerSecond` on average over each window of `seconds`, counted from
// its start. libcurl's own limit looks at a short recent rate, which a server
// that sends a burst now and then keeps above the limit for ever.
#pragma once

#include <chrono>
#include <cstdint>

namespace urlmon {

class PaceWindow {
public:
    using Clock = std::chrono::steady_clock;

    PaceWindow(long bytesPerSecond, long seconds, Clock::time_point start = Clock::now())
        : m_minBytes(static_cast<std::int64_t>(bytesPerSecond) * seconds), m_length(seconds),
          m_windowStart(start)
    {
    }

    // received: the body's bytes so far. False once a whole window has
    // passed with fewer than the minimum.
    bool Keeps(std::int64_t received, Clock::time_point now = Clock::now())
    {
        if (m_length.count() <= 0 || now - m_windowStart < m_length)
            return true;
        const bool kept = received - m_windowBytes >= m_minBytes;
        m_windowStart = now;
        m_windowBytes = received;
        return kept;
    }

private:
    std::int64_t m_minBytes;
    std::chrono::seconds m_length;
    Clock::time_point m_windowStart;
    std::int64_t m_windowBytes = 0;
};

} // namespace urlmon
