// The state behind a scripted seam of the layer's shell UI, for tests: while
// a script is active, the seam records what it would have shown and takes
// its answer from a queue instead of asking anyone. One script at a time per
// process; every member is thread-safe.
#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

template <class Record, class Answer>
class CScriptedQueue {
public:
    void Begin()
    {
        const std::lock_guard lock(m_mutex);
        assert(!m_active && "only one script at a time");
        m_active = true;
        m_answers.clear();
        m_records.clear();
    }

    void End()
    {
        const std::lock_guard lock(m_mutex);
        m_active = false;
    }

    void Queue(Answer answer)
    {
        const std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(answer));
    }

    std::vector<Record> Records() const
    {
        const std::lock_guard lock(m_mutex);
        return m_records;
    }

    // True once at least count records were taken, false when timeout passed first.
    bool WaitForRecords(std::size_t count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_records.size() >= count; });
    }

    // While a script is active: records what was to be shown, stores the next
    // queued answer (or fallback when none is queued) and returns true.
    bool Take(Record record, const Answer& fallback, Answer* answer)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_active)
                return false;
            m_records.push_back(std::move(record));
            Answer taken = fallback;
            if (!m_answers.empty()) {
                taken = std::move(m_answers.front());
                m_answers.pop_front();
            }
            if (answer)
                *answer = std::move(taken);
        }
        m_changed.notify_all();
        return true;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_active = false;
    std::deque<Answer> m_answers;
    std::vector<Record> m_records;
};
