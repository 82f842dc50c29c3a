// The SHA-256 of a body, computed on a thread of its own while the body
// arrives: the transfer's thread only copies each piece into a ring of a few
// buffers of constant size, so hashing overlaps receiving and writing
// instead of adding to them, and a hashing thread that waits for a CPU does
// not stop the transfer at once.
#pragma once

#include "Sha256.h"
#include "WinTypes.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace urlmon {

class BodyDigest {
public:
    BodyDigest() = default;
    BodyDigest(const BodyDigest&) = delete;
    BodyDigest& operator=(const BodyDigest&) = delete;
    // Stops the hashing thread, whatever it was doing.
    ~BodyDigest();

    // E_OUTOFMEMORY when the buffers or the thread cannot be had.
    HRESULT Start();
    void Add(const char* data, std::size_t size);
    // The digest of everything added; waits for the hashing thread.
    SHA256_DIGEST Finish();

private:
    void HashLoop();
    // Queues the filled buffer for hashing and takes a free one, waiting for
    // the hashing thread only when every buffer is queued.
    void HandOver();

    std::vector<char> m_filling;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<char>> m_full;
    std::vector<std::vector<char>> m_free;
    bool m_ending = false; // no more buffers will come
    CSha256 m_hash;
    SHA256_DIGEST m_digest{};
    std::thread m_thread;
};

} // namespace urlmon
