// Message-sequence checks: a record of the messages a window received (how
// each arrived, its parameters, the thread), and a comparison with a static
// table of what must come, which prints both side by side when they differ.
#pragma once

#include "Messages.h"
#include "MessagesTesting.h"
#include "Threads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

struct LoggedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
    bool sent;    // sent (from this thread or another), not posted
    bool defProc; // seen by the default window procedure
};

// What an entry of an expected table asks for. Parameters, window and thread
// are compared only when the entry says so.
enum MessageFlags : unsigned {
    kSent = 1u << 0,     // must have been sent
    kPosted = 1u << 1,   // must have been posted
    kWParam = 1u << 2,   // wParam must match
    kLParam = 1u << 3,   // lParam must match
    kOptional = 1u << 4, // may be missing
    kDefProc = 1u << 5,  // comes from the default window procedure
};

struct ExpectedMessage {
    UINT message;
    unsigned flags = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    HWND hwnd = nullptr; // any window when null
    DWORD thread = 0;    // any thread when 0
};

inline bool Matches(const ExpectedMessage& e, const LoggedMessage& m)
{
    return e.message == m.message && (!(e.flags & kSent) || m.sent) && (!(e.flags & kPosted) || !m.sent) &&
           (!(e.flags & kWParam) || e.wParam == m.wParam) && (!(e.flags & kLParam) || e.lParam == m.lParam) &&
           (!e.hwnd || e.hwnd == m.hwnd) && (!e.thread || e.thread == m.thread) &&
           ((e.flags & kDefProc) != 0) == m.defProc;
}

inline std::string Describe(const ExpectedMessage& e)
{
    std::ostringstream out;
    out << "0x" << std::hex << e.message << std::dec << ((e.flags & kSent) ? " sent" : "")
        << ((e.flags & kPosted) ? " posted" : "") << ((e.flags & kDefProc) ? " defproc" : "");
    if (e.flags & kWParam)
        out << " w=" << e.wParam;
    if (e.flags & kLParam)
        out << " l=" << e.lParam;
    if (e.thread)
        out << " thread " << e.thread;
    if (e.flags & kOptional)
        out << " (optional)";
    return out.str();
}

inline std::string Describe(const LoggedMessage& m)
{
    std::ostringstream out;
    out << "0x" << std::hex << m.message << std::dec << (m.sent ? " sent" : " posted") << (m.defProc ? " defproc" : "")
        << " w=" << m.wParam << " l=" << m.lParam << " thread " << m.thread;
    return out.str();
}

// Walks both in order; an optional entry that does not match is skipped.
// A failure prints the two sequences side by side and marks where they part.
inline ::testing::AssertionResult SequenceMatches(const std::vector<LoggedMessage>& actual,
                                                  const std::vector<ExpectedMessage>& expected)
{
    std::size_t i = 0, j = 0;
    bool ok = true;
    while (i < expected.size()) {
        if (j < actual.size() && Matches(expected[i], actual[j])) {
            ++i, ++j;
        } else if (expected[i].flags & kOptional) {
            ++i;
        } else {
            ok = false;
            break;
        }
    }
    if (ok && j == actual.size())
        return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "the record differs from the expected sequence (first difference: expected #" << i << ", actual #" << j
        << ")\n";
    char line[160];
    std::snprintf(line, sizeof line, "    %-52s | %s\n", "expected", "actual");
    out << line;
    for (std::size_t k = 0; k < std::max(expected.size(), actual.size()); ++k) {
        const std::string left = k < expected.size() ? Describe(expected[k]) : "";
        const std::string right = k < actual.size() ? Describe(actual[k]) : "";
        std::snprintf(line, sizeof line, "%s %-52s | %s\n", (k == i || k == j) ? ">>" : "  ", left.c_str(),
                      right.c_str());
        out << line;
    }
    return ::testing::AssertionFailure() << out.str();
}

#define EXPECT_SEQUENCE(actual, ...) EXPECT_TRUE(SequenceMatches((actual), std::vector<ExpectedMessage> __VA_ARGS__))

// A thread-safe record of messages.
class MessageRecord {
public:
    void Add(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool defProc = false)
    {
        std::lock_guard lock(m_mutex);
        m_record.push_back({hwnd, msg, wParam, lParam, GetCurrentThreadId(), InSentMessageForTesting(), defProc});
    }
    std::vector<LoggedMessage> Record() const
    {
        std::lock_guard lock(m_mutex);
        return m_record;
    }
    // Only the messages named, in their order.
    std::vector<LoggedMessage> Only(std::initializer_list<UINT> messages) const
    {
        std::vector<LoggedMessage> out;
        for (const LoggedMessage& m : Record()) {
            for (UINT wanted : messages) {
                if (m.message == wanted) {
                    out.push_back(m);
                    break;
                }
            }
        }
        return out;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_record.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LoggedMessage> m_record;
};

// A logging window procedure for the kernel's own windows: every message is
// recorded, then an optional reaction runs outside the lock; without one it
// answers wParam + 1.
class MessageLog : public MessageRecord {
public:
    static MessageLog& Instance()
    {
        static MessageLog log;
        return log;
    }

    static LRESULT CALLBACK_Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        MessageLog& log = Instance();
        log.Add(hwnd, msg, wParam, lParam);
        std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;
        {
            std::lock_guard lock(log.m_handlerMutex);
            const auto it = log.m_handlers.find(msg);
            if (it != log.m_handlers.end())
                handler = it->second;
        }
        return handler ? handler(hwnd, msg, wParam, lParam) : static_cast<LRESULT>(wParam + 1);
    }

    void Reset()
    {
        Clear();
        std::lock_guard lock(m_handlerMutex);
        m_handlers.clear();
    }

    // A reaction to one message, run outside the lock.
    void On(UINT msg, std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler)
    {
        std::lock_guard lock(m_handlerMutex);
        m_handlers[msg] = std::move(handler);
    }

private:
    std::mutex m_handlerMutex;
    std::map<UINT, std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>> m_handlers;
};
