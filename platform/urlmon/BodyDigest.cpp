#include "BodyDigest.h"

#include "ProcessAffinity.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace urlmon {

namespace {

// Large enough that handing over costs nothing beside hashing it, small
// enough that the last buffer, hashed after the body has ended, is quick;
// the ring lets the transfer run 8 MiB ahead of the hashing.
constexpr std::size_t kDigestBuffer = 1024 * 1024;
constexpr std::size_t kDigestBuffers = 8;

} // namespace

BodyDigest::~BodyDigest()
{
    // The thread is not joinable after Finish or a failed Start. Otherwise it must be joined,
    // because destroying a joinable std::thread terminates the program.
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

HRESULT BodyDigest::Start()
{
    try {
        m_filling.reserve(kDigestBuffer);
        // One buffer of the eight is m_filling, so seven start out free.
        m_free.resize(kDigestBuffers - 1);
        for (std::vector<char>& buffer : m_free)
            buffer.reserve(kDigestBuffer);
        m_thread = std::thread(&BodyDigest::HashLoop, this);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::system_error&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void BodyDigest::Add(const char* data, std::size_t size)
{
    while (size > 0) {
        // With 1,000,000 bytes already held, 100,000 more are split into 48,576, which fills the
        // buffer, and 51,424 for the next.
        const std::size_t piece = std::min(size, kDigestBuffer - m_filling.size());
        m_filling.insert(m_filling.end(), data, data + piece);
        data += piece;
        size -= piece;
        if (m_filling.size() == kDigestBuffer)
            HandOver();
    }
}

void BodyDigest::HandOver()
{
    std::unique_lock lock(m_mutex);
    // Blocks the caller when hashing falls behind, which keeps memory bounded.
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    m_full.push_back(std::move(m_filling));
    m_filling = std::move(m_free.back());
    m_free.pop_back();
    lock.unlock();
    m_changed.notify_all();
}

SHA256_DIGEST BodyDigest::Finish()
{
    if (!m_filling.empty())
        HandOver();
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
    return m_digest;
}

void BodyDigest::HashLoop()
{
    // It inherits the transfer's processor, which a job may have chosen for
    // the transfer alone; hashing overlaps the transfer only on another.
    kernel::UseProcessAffinity();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_full.empty() || m_ending; });
        if (m_full.empty())
            break;
        std::vector<char> buffer = std::move(m_full.front());
        m_full.pop_front();
        lock.unlock();
        m_hash.Update(buffer.data(), buffer.size());
        buffer.clear();
        lock.lock();
        m_free.push_back(std::move(buffer));
        m_changed.notify_all();
    }
    m_digest = m_hash.Final();
}

} // namespace urlmon
