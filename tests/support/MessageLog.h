// A logging window procedure for message-sequence tests: every message a
// window receives is recorded, with how it arrived, under a lock.
#pragma once

#include "Messages.h"
#include "Threads.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <vector>

struct LoggedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    DWORD thread;

    bool operator==(const LoggedMessage& o) const
    {
        return hwnd == o.hwnd && message == o.message && wParam == o.wParam && thread == o.thread;
    }
};

inline std::ostream& operator<<(std::ostream& os, const LoggedMessage& m)
{
    return os << "{hwnd " << m.hwnd << ", msg 0x" << std::hex << m.message << std::dec << ", wParam " << m.wParam
              << ", thread " << m.thread << "}";
}

class MessageLog {
public:
    static MessageLog& Instance()
    {
        static MessageLog log;
        return log;
    }

    static LRESULT CALLBACK_Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        MessageLog& log = Instance();
        std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;
        {
            std::lock_guard lock(log.m_mutex);
            log.m_record.push_back({hwnd, msg, wParam, GetCurrentThreadId()});
            const auto it = log.m_handlers.find(msg);
            if (it != log.m_handlers.end())
                handler = it->second;
        }
        return handler ? handler(hwnd, msg, wParam, lParam) : static_cast<LRESULT>(wParam + 1);
    }

    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_record.clear();
        m_handlers.clear();
    }

    // A reaction to one message, run outside the lock.
    void On(UINT msg, std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler)
    {
        std::lock_guard lock(m_mutex);
        m_handlers[msg] = std::move(handler);
    }

    std::vector<LoggedMessage> Record()
    {
        std::lock_guard lock(m_mutex);
        return m_record;
    }

private:
    std::mutex m_mutex;
    std::vector<LoggedMessage> m_record;
    std::map<UINT, std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>> m_handlers;
};

// Compares the whole record with the expected sequence and prints both when they differ.
#define EXPECT_SEQUENCE(actual, ...)                                                                  \
    do {                                                                                              \
        const std::vector<LoggedMessage> expected_ = __VA_ARGS__;                                     \
        const auto actual_ = (actual);                                                                \
        EXPECT_EQ(actual_, expected_) << "the whole record differs from the expected sequence";       \
    } while (0)
