#include "PartialFile.h"

#include "ResultCodes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace urlmon {

namespace {

// Small pieces are gathered into writes of up to this size; a piece of
// kWriteThrough or more goes to the file straight from libcurl's buffer,
// because copying it first costs as much CPU as the write itself and pushes
// the data out of the cache the write then reads it from.
constexpr std::size_t kWriteBuffer = 256 * 1024;
constexpr std::size_t kWriteThrough = 64 * 1024;
constexpr int kNameAttempts = 100;

std::string RandomSuffix(std::mt19937_64& rng)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out(6, 'X');
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
    for (char& c : out)
        c = kChars[pick(rng)];
    return out;
}

} // namespace

PartialFile::~PartialFile() { Discard(); }

HRESULT PartialFile::Create(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return E_INVALIDARG;

    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = folder + "." + name + ".brevant-" + RandomSuffix(rng);
        // 0666 so the umask decides, as for any new file.
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_target = target;
            m_path = std::move(path);
            m_fd = fd;
            m_buffer.reserve(kWriteBuffer);
            return S_OK;
        }
        if (errno != EEXIST)
            return HResultFromErrno(errno);
    }
    return STG_E_WRITEFAULT;
}

HRESULT PartialFile::WriteAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return HResultFromErrno(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return S_OK;
}

HRESULT PartialFile::Flush()
{
    const HRESULT hr = WriteAll(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return hr;
}

HRESULT PartialFile::Write(const char* data, std::size_t size)
{
    if (m_fd < 0)
        return E_FAIL;
    m_size += size;
    if (size < kWriteThrough && m_buffer.size() + size <= kWriteBuffer) {
        m_buffer.insert(m_buffer.end(), data, data + size);
        return S_OK;
    }
    const HRESULT hr = Flush();
    if (FAILED(hr))
        return hr;
    if (size >= kWriteThrough)
        return WriteAll(data, size);
    m_buffer.insert(m_buffer.end(), data, data + size);
    return S_OK;
}

HRESULT PartialFile::Commit()
{
    if (m_fd < 0)
        return E_FAIL;
    HRESULT hr = Flush();
    // close can report a delayed write error (NFS, quota).
    const int closed = ::close(m_fd);
    const int closeError = errno;
    m_fd = -1;
    if (SUCCEEDED(hr) && closed != 0 && closeError != EINTR)
        hr = HResultFromErrno(closeError);
    if (SUCCEEDED(hr) && std::rename(m_path.c_str(), m_target.c_str()) != 0)
        hr = HResultFromErrno(errno);
    if (FAILED(hr))
        return hr; // the destructor removes the file
    m_path.clear();
    return S_OK;
}

void PartialFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

} // namespace urlmon
