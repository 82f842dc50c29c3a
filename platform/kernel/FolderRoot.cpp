#include "FolderRoot.h"

#include "FileLimits.h"
#include "FolderRootTesting.h"
#include "Handles.h"
#include "NativePath.h"
#include "RootedPath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kernel {

namespace {

// A descriptor shared by the table and the calls that are using it, so that
// replacing or dropping a root never closes it under a running call.
class CSharedFd {
public:
    explicit CSharedFd(int fd) : m_fd(fd) {}
    ~CSharedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CSharedFd(const CSharedFd&) = delete;
    CSharedFd& operator=(const CSharedFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

struct Root {
    std::uint64_t id;
    std::string key; // absolute, no "." or empty levels, no trailing '/' ("/" alone for the root)
    std::shared_ptr<const CSharedFd> fd;
    int openError; // why fd could not be had, when it is null
    bool temp;
};

std::mutex g_mutex;
std::vector<Root> g_roots;
std::uint64_t g_nextId = 1;
// Lets a process without roots skip the table.
std::atomic<std::size_t> g_rootCount{0};
std::atomic<std::uint64_t> g_tempLimit{kMaxTempFileBytes};
std::atomic<bool> g_forceWalk{false};
std::atomic<bool> g_noOpenat2{false};

std::mutex g_fileTraceMutex;
std::function<void(std::string_view, const std::string&)> g_fileTrace;
std::atomic<bool> g_fileTraceOn{false};

void Trace(std::string_view call, const std::string& path)
{
    if (!g_fileTraceOn.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(g_fileTraceMutex);
    if (g_fileTrace)
        g_fileTrace(call, path);
}

// "/a//b/./c/" -> "/a/b/c". '..' stays: resolving it is the root's job.
// Empty for a path that is not absolute.
std::string Normalize(std::string_view path)
{
    if (path.empty() || path[0] != '/')
        return std::string();
    std::string out;
    out.reserve(path.size());
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view level = path.substr(start, end - start);
        if (!level.empty() && level != ".") {
            out += '/';
            out += level;
        }
        start = end + 1;
    }
    return out.empty() ? std::string("/") : out;
}

// The part of key-normalised path beneath root, or false when it is not beneath.
bool Beneath(const std::string& path, const std::string& root, std::string_view& rest)
{
    if (root == "/") {
        rest = std::string_view(path).substr(1);
        return true;
    }
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    if (path.size() == root.size()) {
        rest = std::string_view();
        return true;
    }
    if (path[root.size()] != '/')
        return false;
    rest = std::string_view(path).substr(root.size() + 1);
    return true;
}

struct Found {
    std::shared_ptr<const CSharedFd> fd;
    int openError = 0;
    bool temp = false;
    std::string rest;
};

// The longest root that holds the normalised path.
bool FindRoot(const std::string& path, Found& found)
{
    std::lock_guard lock(g_mutex);
    const Root* best = nullptr;
    std::string_view bestRest;
    for (const Root& root : g_roots) {
        std::string_view rest;
        if (Beneath(path, root.key, rest) && (!best || root.key.size() > best->key.size())) {
            best = &root;
            bestRest = rest;
        }
    }
    if (!best)
        return false;
    found.fd = best->fd;
    found.openError = best->openError;
    found.temp = best->temp;
    found.rest = std::string(bestRest);
    return true;
}

constexpr int kMaxLinks = 40; // as the kernel's own lookup allows

// Where openat2 is missing: one level at a time with O_NOFOLLOW. A link is
// read and its text resolved in its place, on the same terms as openat2's
// RESOLVE_BENEATH: '..' never climbs above the root, an absolute link is
// refused. Returns a new descriptor or -errno.
int WalkBeneath(int rootFd, const std::string& relative)
{
    std::deque<std::string> levels;
    auto pushFront = [&levels](std::string_view text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string_view::npos)
                end = text.size();
            if (end > start)
                parts.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        levels.insert(levels.begin(), parts.begin(), parts.end());
    };
    pushFront(relative);

    std::vector<int> path; // the open folders from the root down
    auto closeAll = [&path] {
        for (int fd : path)
            ::close(fd);
    };
    const int top = ::openat(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return -errno;
    path.push_back(top);
    int links = 0;
    while (!levels.empty()) {
        const std::string level = std::move(levels.front());
        levels.pop_front();
        if (level == ".")
            continue;
        if (level == "..") {
            if (path.size() == 1) {
                closeAll();
                return -EXDEV;
            }
            ::close(path.back());
            path.pop_back();
            continue;
        }
        const int fd = ::openat(path.back(), level.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            closeAll();
            return -error;
        }
        if (S_ISDIR(st.st_mode)) {
            path.push_back(fd);
            continue;
        }
        if (!S_ISLNK(st.st_mode) || ++links > kMaxLinks) {
            ::close(fd);
            closeAll();
            return S_ISLNK(st.st_mode) ? -ELOOP : -ENOTDIR;
        }
        std::string target(4096, '\0');
        const ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
        const int error = errno;
        ::close(fd);
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
            closeAll();
            return n < 0 ? -error : -ENAMETOOLONG;
        }
        target.resize(static_cast<std::size_t>(n));
        if (target[0] == '/') {
            closeAll();
            return -EXDEV;
        }
        pushFront(target);
    }
    const int result = path.back();
    path.pop_back();
    closeAll();
    return result;
}

// The folder at relative beneath the root, as O_PATH; a new descriptor or -errno.
int OpenFolderBeneath(int rootFd, const std::string& relative)
{
    if (!g_forceWalk.load(std::memory_order_relaxed) && !g_noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const char* name = relative.empty() ? "." : relative.c_str();
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, rootFd, name, &how, sizeof(how));
            if (fd >= 0)
                return static_cast<int>(fd);
            // EAGAIN: a rename elsewhere raced with a '..'; the kernel asks for a retry.
            if (errno == EAGAIN || errno == EINTR)
                continue;
            if (errno != ENOSYS && errno != EPERM)
                return -errno;
            // No openat2 here (an old kernel, or a filter that forbids it).
            g_noOpenat2.store(true);
            break;
        }
        if (!g_noOpenat2.load())
            return -EAGAIN;
    }
    return WalkBeneath(rootFd, relative);
}

std::uint64_t AddRoot(std::string key, int fd, int openError, bool temp)
{
    std::lock_guard lock(g_mutex);
    const std::uint64_t id = g_nextId++;
    g_roots.push_back({id, std::move(key), fd >= 0 ? std::make_shared<const CSharedFd>(fd) : nullptr, openError, temp});
    g_rootCount.store(g_roots.size());
    return id;
}

} // namespace

CParentFolder::~CParentFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int CParentFolder::Fd() const { return m_fd >= 0 ? m_fd : m_rootFd >= 0 ? m_rootFd : AT_FDCWD; }

int CParentFolder::Open(const std::string& nativePath)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_root.reset();
    m_rootFd = -1;
    m_limit = 0;
    Found found;
    const std::string normal = g_rootCount.load() ? Normalize(nativePath) : std::string();
    if (normal.empty() || !FindRoot(normal, found)) {
        // Beneath no root: the path as it is, split at its last separator.
        const std::size_t slash = nativePath.rfind('/');
        m_prefix = slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
        m_name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
        m_namesFolder = m_name.empty() || m_name == "." || m_name == "..";
        return 0;
    }
    if (!found.fd)
        return found.openError;
    m_limit = found.temp ? g_tempLimit.load() : 0;
    m_prefix.clear();
    m_namesFolder = nativePath.back() == '/';
    std::string parent;
    const std::size_t slash = found.rest.rfind('/');
    m_name = slash == std::string::npos ? found.rest : found.rest.substr(slash + 1);
    parent = slash == std::string::npos ? std::string() : found.rest.substr(0, slash);
    if (m_name.empty() || m_name == "..") {
        // The path names a folder itself; '..' must be resolved, not looked up.
        parent = found.rest;
        m_name = ".";
        m_namesFolder = true;
    }
    if (parent.empty()) {
        // The root itself holds the name: its descriptor serves, no lookup needed.
        m_rootFd = found.fd->Get();
        m_root = std::move(found.fd);
        return 0;
    }
    const int fd = OpenFolderBeneath(found.fd->Get(), parent);
    if (fd < 0)
        return -fd;
    m_fd = fd;
    return 0;
}

int RenameInFolder(const CParentFolder& folder, const std::string& from, const std::string& to,
                   const std::string& targetPath)
{
    const int result = ::renameat(folder.Fd(), folder.Place(from).c_str(), folder.Fd(), folder.Place(to).c_str());
    if (result == 0)
        Trace("rename", targetPath);
    return result;
}

int LinkInFolder(const CParentFolder& folder, int fd, const std::string& name, const std::string& targetPath)
{
    // An unnamed file is reached through its descriptor's entry in /proc:
    // linking from the descriptor itself would take a privilege.
    char source[32];
    std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd);
    const int result = ::linkat(AT_FDCWD, source, folder.Fd(), folder.Place(name).c_str(), AT_SYMLINK_FOLLOW);
    if (result == 0 && !targetPath.empty())
        Trace("rename", targetPath);
    return result;
}

void AdoptTempRoot(const std::string& nativePath, int fd)
{
    const std::string key = Normalize(nativePath);
    struct stat fresh {};
    if (key.empty() || ::fstat(fd, &fresh) != 0) {
        ::close(fd);
        return;
    }
    {
        std::lock_guard lock(g_mutex);
        for (Root& root : g_roots) {
            if (!root.temp || root.key != key)
                continue;
            struct stat held {};
            if (root.fd && ::fstat(root.fd->Get(), &held) == 0 && held.st_dev == fresh.st_dev &&
                held.st_ino == fresh.st_ino) {
                ::close(fd);
                return;
            }
            // The folder was replaced (removed and made again): hold the new one.
            root.fd = std::make_shared<const CSharedFd>(fd);
            return;
        }
    }
    AddRoot(key, fd, 0, true);
}

} // namespace kernel

CFolderRoot::CFolderRoot(LPCWSTR lpFolder)
{
    const std::string path = lpFolder ? ToNativePath(lpFolder) : std::string();
    std::string key = kernel::Normalize(path);
    int fd = -1;
    int error = 0;
    if (key.empty()) {
        error = ENOENT; // not absolute: nothing can be held beneath it
    } else {
        fd = ::open(key.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
    }
    // A relative or unopenable folder still counts, so that its paths fail.
    m_id = kernel::AddRoot(key.empty() ? path : key, fd, error, false);
}

CFolderRoot::~CFolderRoot()
{
    std::lock_guard lock(kernel::g_mutex);
    std::erase_if(kernel::g_roots, [this](const kernel::Root& root) { return root.id == m_id; });
    kernel::g_rootCount.store(kernel::g_roots.size());
}

BOOL CFolderRoot::Flush()
{
    std::shared_ptr<const kernel::CSharedFd> held;
    std::string key;
    int openError = 0;
    {
        std::lock_guard lock(kernel::g_mutex);
        for (const kernel::Root& root : kernel::g_roots) {
            if (root.id == m_id) {
                held = root.fd;
                key = root.key;
                openError = root.openError;
            }
        }
    }
    if (!held) {
        SetLastError(openError == ENOENT || openError == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // syncfs needs a descriptor that is open for reading; the root's is O_PATH.
    const int fd = ::openat(held->Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED); // EIO, ENOSPC, EDQUOT: the files may not be on disk
        return FALSE;
    }
    ::close(fd);
    kernel::Trace("sync", key);
    return TRUE;
}

void KernelSetTempFileLimitForTesting(std::uint64_t bytes) { kernel::g_tempLimit.store(bytes ? bytes : kMaxTempFileBytes); }

void KernelForceRootWalkForTesting(bool force) { kernel::g_forceWalk.store(force); }

void SetFileCallTraceForTesting(std::function<void(std::string_view call, const std::string& path)> trace)
{
    std::lock_guard lock(kernel::g_fileTraceMutex);
    kernel::g_fileTrace = std::move(trace);
    kernel::g_fileTraceOn.store(static_cast<bool>(kernel::g_fileTrace));
}
