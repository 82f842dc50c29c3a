#include "PartialFile.h"

#include "AppName.h"
#include "FileLimits.h"
#include "ResultCodes.h"
#include "UrlMonTesting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

std::atomic<bool> g_namedOnly{false};

std::string RandomSuffix(std::mt19937_64& rng, std::size_t length)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out(length, 'X');
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
    for (char& c : out)
        c = kChars[pick(rng)];
    return out;
}

} // namespace

PartialFile::~PartialFile() { Discard(); }

std::string PartialFile::NewPartialName() const
{
    thread_local std::mt19937_64 rng{std::random_device{}()};
    const std::string& name = m_folder.Name();
    const std::string program = kernel::AppNameUtf8();
    // The name beside the target must fit where the target's own does.
    if (name.size() + program.size() + 9 > kMaxNameBytes)
        return "." + program + "-" + RandomSuffix(rng, 12);
    return "." + name + "." + program + "-" + RandomSuffix(rng, 6);
}

HRESULT PartialFile::Create(const std::string& target)
{
    if (const kernel::Result<void> opened = m_folder.Open(target); !opened.Ok())
        return HResultFromErrno(opened.Error());
    const std::string& name = m_folder.Name();
    if (m_folder.NamesFolder() || name.empty() || name == "." || name == "..")
        return E_INVALIDARG;
    // The rename at the end would meet it only once the whole body is in.
    if (struct stat st; ::fstatat(m_folder.Fd(), m_folder.Place(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(st.st_mode))
        return HResultFromErrno(EISDIR);
    m_target = target;
    m_buffer.reserve(kWriteBuffer);
    // Unnamed, the file needs no name made up and removed again, and a
    // process that dies leaves nothing of it. 0666 so the umask decides, as
    // for any new file.
    static const bool unnamedUsable = ::access("/proc/self/fd", X_OK) == 0;
    if (unnamedUsable && !g_namedOnly.load(std::memory_order_relaxed)) {
        m_fd.Reset(::openat(m_folder.Fd(), m_folder.Place(".").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (m_fd.Get() >= 0)
            return S_OK;
        // A file system without unnamed files, or a refusal the named file
        // then meets and reports in its own words.
    }
    return CreateNamed();
}

template <class Take>
HRESULT PartialFile::TakePartialName(Take take)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string partial = NewPartialName();
        const kernel::Result<void> taken = take(partial);
        if (taken.Ok()) {
            m_partial = std::move(partial);
            m_live.Set(m_folder.Fd(), m_folder.Place(m_partial));
            return S_OK;
        }
        if (taken.Error() != EEXIST)
            return HResultFromErrno(taken.Error());
    }
    return STG_E_WRITEFAULT;
}

HRESULT PartialFile::CreateNamed()
{
    return TakePartialName([this](const std::string& partial) {
        m_fd.Reset(::openat(m_folder.Fd(), m_folder.Place(partial).c_str(),
                            O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666));
        return m_fd.Get() >= 0 ? kernel::Result<void>() : kernel::LastErrno();
    });
}

HRESULT PartialFile::NameBesideTarget()
{
    return TakePartialName(
        [this](const std::string& partial) { return kernel::LinkInFolder(m_folder, m_fd.Get(), partial, {}); });
}

HRESULT PartialFile::WriteAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd.Get(), data, size);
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
    if (m_fd.Get() < 0)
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
    if (m_fd.Get() < 0)
        return E_FAIL;
    HRESULT hr = Flush();
    // Took the target's name while unnamed: nothing is left to rename.
    bool inPlace = false;
    if (SUCCEEDED(hr) && m_partial.empty()) {
        const kernel::Result<void> linked = kernel::LinkInFolder(m_folder, m_fd.Get(), m_folder.Name(), m_target);
        if (linked.Ok())
            inPlace = true;
        else if (linked.Error() == EEXIST)
            hr = NameBesideTarget();
        else
            hr = HResultFromErrno(linked.Error());
    }
    if (SUCCEEDED(hr))
        kernel::NoteWrittenFile(m_folder, m_fd.Get(), m_target);
    const int closeError = m_fd.Close();
    if (SUCCEEDED(hr) && closeError)
        hr = HResultFromErrno(closeError);
    if (inPlace) {
        // The name was free before: taking it back leaves things as they were.
        if (FAILED(hr))
            ::unlinkat(m_folder.Fd(), m_folder.Place(m_folder.Name()).c_str(), 0);
        return hr;
    }
    if (SUCCEEDED(hr)) {
        if (const kernel::Result<void> renamed = kernel::RenameInFolder(m_folder, m_partial, m_folder.Name(), m_target);
            !renamed.Ok())
            hr = HResultFromErrno(renamed.Error());
    }
    if (FAILED(hr))
        return hr; // the destructor removes the file
    m_partial.clear();
    m_live.Clear();
    return S_OK;
}

void PartialFile::Discard()
{
    m_fd.Reset();
    if (!m_partial.empty()) {
        ::unlinkat(m_folder.Fd(), m_folder.Place(m_partial).c_str(), 0);
        m_partial.clear();
        m_live.Clear();
    }
}

} // namespace urlmon

void UseNamedPartialFilesForTesting(bool namedOnly) { urlmon::g_namedOnly.store(namedOnly); }
