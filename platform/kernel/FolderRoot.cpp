#include "FolderRoot.h"

#include "CParentFolder.h"
#include "FileErrors.h"
#include "FileLimits.h"
#include "FolderRootTesting.h"
#include "Handles.h"
#include "NativePath.h"

#include <fcntl.h>
#include <linux/limits.h>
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

// Shared by the table and the calls that are using it, so that replacing or
// dropping a root never closes its descriptor under a running call.
using SharedFd = std::shared_ptr<const UniqueFd>;

SharedFd Share(UniqueFd fd) { return std::make_shared<const UniqueFd>(std::move(fd)); }

// A file the root's job wrote, kept open for the flush: one per file system.
struct Written {
    dev_t device;
    Result<SharedFd> fd; // why it could not be kept, when it failed
    std::string path;
};

struct Root {
    std::uint64_t id;
    std::string key; // absolute, no "." or empty levels, no trailing '/' ("/" alone for the root)
    Result<SharedFd> fd;
    bool temp;
    std::vector<Written> written;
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
    std::uint64_t id = 0;
    Result<SharedFd> fd = Errno{ENOENT};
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
    found.id = best->id;
    found.fd = best->fd;
    found.temp = best->temp;
    found.rest = std::string(bestRest);
    return true;
}

constexpr int kMaxLinks = 40; // as the kernel's own lookup allows

// The text of the link open as linkFd (O_PATH | O_NOFOLLOW). An absolute
// link is refused beneath a root, even one that points back inside.
Result<std::string> ReadLinkBeneath(int linkFd)
{
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(linkFd, "", target.data(), target.size());
    if (n < 0)
        return LastErrno();
    if (n == 0 || static_cast<std::size_t>(n) >= target.size())
        return Errno{ENAMETOOLONG};
    target.resize(static_cast<std::size_t>(n));
    if (target[0] == '/')
        return Errno{EXDEV};
    return target;
}
// The deepest folders the walk keeps open; a '..' above them opens the way
// again from the root, so a deep path costs time, never descriptors.
constexpr std::size_t kHeldLevels = 16;

// Where openat2 is missing: one level at a time with O_NOFOLLOW, on the same
// terms as openat2's RESOLVE_BENEATH: '..' never climbs above the root, an
// absolute link is refused, a path of PATH_MAX bytes or more is too long,
// and more than 40 links are a loop.
class CBeneathWalk {
public:
    explicit CBeneathWalk(int rootFd) : m_rootFd(rootFd) {}

    // A new descriptor of the folder.
    Result<UniqueFd> Open(const std::string& relative)
    {
        if (relative.size() >= PATH_MAX)
            return Errno{ENAMETOOLONG};
        PushFront(relative);
        int links = 0;
        while (!m_levels.empty()) {
            const std::string level = std::move(m_levels.front());
            m_levels.pop_front();
            if (level == ".")
                continue;
            if (level == "..") {
                if (const Result<void> up = Up(); !up.Ok())
                    return Errno{up.Error()};
                continue;
            }
            UniqueFd fd(::openat(Current(), level.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
                return LastErrno();
            if (S_ISDIR(st.st_mode)) {
                Down(level, std::move(fd));
                continue;
            }
            if (!S_ISLNK(st.st_mode))
                return Errno{ENOTDIR};
            if (++links > kMaxLinks)
                return Errno{ELOOP};
            if (const Result<void> followed = FollowLink(fd.Get()); !followed.Ok())
                return Errno{followed.Error()};
        }
        UniqueFd folder(::openat(Current(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.Get() < 0)
            return LastErrno();
        return folder;
    }

private:
    int Current() const { return m_held.empty() ? m_rootFd : m_held.back().Get(); }

    void PushFront(std::string_view text)
    {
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
        m_levels.insert(m_levels.begin(), parts.begin(), parts.end());
    }

    void Down(const std::string& name, UniqueFd fd)
    {
        m_names.push_back(name);
        m_held.push_back(std::move(fd));
        if (m_held.size() > kHeldLevels)
            m_held.pop_front();
    }

    Result<void> Up()
    {
        if (m_names.empty())
            return Errno{EXDEV};
        m_names.pop_back();
        m_held.pop_back();
        if (!m_held.empty() || m_names.empty())
            return {};
        // Above what is held: the way down again, from the root, over folders only.
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            UniqueFd fd(::openat(Current(), m_names[i].c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
            if (fd.Get() < 0)
                return errno == ENOTDIR || errno == ELOOP ? Errno{EAGAIN} : LastErrno(); // replaced meanwhile
            m_held.push_back(std::move(fd));
            if (m_held.size() > kHeldLevels)
                m_held.pop_front();
        }
        return {};
    }

    // The link's text takes its place.
    Result<void> FollowLink(int linkFd)
    {
        Result<std::string> target = ReadLinkBeneath(linkFd);
        if (!target.Ok())
            return Errno{target.Error()};
        PushFront(target.Value());
        return {};
    }

    int m_rootFd;
    std::deque<std::string> m_levels; // still to be walked
    std::vector<std::string> m_names; // the folders from the root down
    std::deque<UniqueFd> m_held;      // the deepest of them, open
};

// The folder at relative beneath the root, as O_PATH.
Result<UniqueFd> OpenFolderBeneath(int rootFd, const std::string& relative)
{
    if (!g_forceWalk.load(std::memory_order_relaxed) && !g_noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const char* name = relative.empty() ? "." : relative.c_str();
        for (int attempt = 0; attempt < 8; ++attempt) {
            UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, rootFd, name, &how, sizeof(how))));
            if (fd.Get() >= 0)
                return fd;
            // EAGAIN: a rename elsewhere raced with a '..'; the kernel asks for a retry.
            if (errno == EAGAIN || errno == EINTR)
                continue;
            if (errno != ENOSYS && errno != EPERM)
                return LastErrno();
            // No openat2 here (an old kernel, or a filter that forbids it).
            g_noOpenat2.store(true);
            break;
        }
        if (!g_noOpenat2.load())
            return Errno{EAGAIN};
    }
    return CBeneathWalk(rootFd).Open(relative);
}

std::uint64_t AddRoot(std::string key, Result<SharedFd> fd, bool temp)
{
    std::lock_guard lock(g_mutex);
    const std::uint64_t id = g_nextId++;
    g_roots.push_back({id, std::move(key), std::move(fd), temp, {}});
    g_rootCount.store(g_roots.size());
    return id;
}

} // namespace

int CParentFolder::Fd() const
{
    if (m_fd.Get() >= 0)
        return m_fd.Get();
    return m_root ? m_root->Get() : AT_FDCWD;
}

Result<void> CParentFolder::Open(const std::string& nativePath)
{
    m_fd.Reset();
    m_root.reset();
    m_rootId = 0;
    m_limit = 0;
    // Windows resolves a relative path against the working directory; here
    // it is refused, so that no file of a job lands wherever the program
    // happens to have been started.
    if (nativePath.empty() || nativePath[0] != '/')
        return Errno{EINVAL};
    Found found;
    if (!g_rootCount.load() || !FindRoot(Normalize(nativePath), found)) {
        // Beneath no root: the path as it is, split at its last separator.
        const std::size_t slash = nativePath.rfind('/');
        m_prefix = nativePath.substr(0, slash + 1);
        m_name = nativePath.substr(slash + 1);
        m_namesFolder = m_name.empty() || m_name == "." || m_name == "..";
        return {};
    }
    if (!found.fd.Ok())
        return Errno{found.fd.Error()};
    m_limit = found.temp ? g_tempLimit.load() : 0;
    m_rootId = found.temp ? 0 : found.id;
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
        m_root = std::move(found.fd).Value();
        return {};
    }
    Result<UniqueFd> folder = OpenFolderBeneath(found.fd.Value()->Get(), parent);
    if (!folder.Ok())
        return Errno{folder.Error()};
    m_fd = std::move(folder).Value();
    return {};
}

Result<UniqueFd> OpenThroughLinks(const std::string& nativePath)
{
    std::string path = nativePath;
    for (int links = 0;; ++links) {
        CParentFolder folder;
        if (const Result<void> opened = folder.Open(path); !opened.Ok())
            return Errno{opened.Error()};
        const std::string place = folder.Place(folder.Name());
        if (!folder.Beneath()) {
            UniqueFd fd(::openat(AT_FDCWD, place.c_str(), O_PATH | O_CLOEXEC));
            if (fd.Get() < 0)
                return LastErrno();
            return fd;
        }
        // The last name too is looked at before it is followed.
        UniqueFd fd(::openat(folder.Fd(), place.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
            return LastErrno();
        if (!S_ISLNK(st.st_mode)) {
            if (folder.NamesFolder() && !S_ISDIR(st.st_mode))
                return Errno{ENOTDIR};
            return fd;
        }
        if (links >= kMaxLinks)
            return Errno{ELOOP};
        const Result<std::string> target = ReadLinkBeneath(fd.Get());
        if (!target.Ok())
            return Errno{target.Error()};
        // The link's text takes the last name's place; the root resolves its '..'.
        std::string_view trimmed(path);
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.remove_suffix(1);
        path = std::string(trimmed.substr(0, trimmed.rfind('/') + 1)) + target.Value() +
               (folder.NamesFolder() ? "/" : "");
    }
}

Result<void> RenameInFolder(const CParentFolder& folder, const std::string& from, const std::string& to,
                            const std::string& targetPath)
{
    Result<void> result =
        FromCall(::renameat(folder.Fd(), folder.Place(from).c_str(), folder.Fd(), folder.Place(to).c_str()));
    if (result.Ok())
        Trace("rename", targetPath);
    return result;
}

Result<void> LinkInFolder(const CParentFolder& folder, int fd, const std::string& name,
                          const std::string& targetPath)
{
    // An unnamed file is reached through its descriptor's entry in /proc:
    // linking from the descriptor itself would take a privilege.
    char source[32];
    std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd);
    Result<void> result =
        FromCall(::linkat(AT_FDCWD, source, folder.Fd(), folder.Place(name).c_str(), AT_SYMLINK_FOLLOW));
    if (result.Ok() && !targetPath.empty())
        Trace("rename", targetPath);
    return result;
}

void NoteWrittenFile(const CParentFolder& folder, int fd, const std::string& targetPath)
{
    if (!folder.RootId())
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    std::lock_guard lock(g_mutex);
    for (Root& root : g_roots) {
        if (root.id != folder.RootId())
            continue;
        for (const Written& written : root.written) {
            if (written.device == st.st_dev)
                return;
        }
        UniqueFd kept(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        // Without a descriptor this file system cannot be synced: the flush must say so.
        root.written.push_back(
            {st.st_dev, kept.Get() < 0 ? Result<SharedFd>(LastErrno()) : Share(std::move(kept)), targetPath});
        return;
    }
}

void AdoptTempRoot(const std::string& nativePath, UniqueFd owned)
{
    const std::string key = Normalize(nativePath);
    struct stat fresh {};
    if (key.empty() || ::fstat(owned.Get(), &fresh) != 0)
        return;
    {
        std::lock_guard lock(g_mutex);
        for (Root& root : g_roots) {
            if (!root.temp || root.key != key)
                continue;
            struct stat held {};
            if (root.fd.Ok() && ::fstat(root.fd.Value()->Get(), &held) == 0 && held.st_dev == fresh.st_dev &&
                held.st_ino == fresh.st_ino)
                return;
            // The folder was replaced (removed and made again): hold the new one.
            root.fd = Share(std::move(owned));
            return;
        }
    }
    AddRoot(key, Share(std::move(owned)), true);
}

} // namespace kernel

CFolderRoot::CFolderRoot(LPCWSTR lpFolder)
{
    const std::string key = kernel::Normalize(lpFolder ? ToNativePath(lpFolder) : std::string());
    kernel::Result<kernel::SharedFd> fd = kernel::Errno{EINVAL}; // not absolute: nothing can be held beneath it
    if (!key.empty()) {
        // Opened now, when the job starts: a folder the user may write but not
        // read still takes the job, and a folder swapped later is not the job's.
        UniqueFd opened(::open(key.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        fd = opened.Get() < 0 ? kernel::Result<kernel::SharedFd>(kernel::LastErrno()) : kernel::Share(std::move(opened));
    }
    m_id = kernel::AddRoot(key, std::move(fd), false);
}

CFolderRoot::~CFolderRoot()
{
    std::lock_guard lock(kernel::g_mutex);
    std::erase_if(kernel::g_roots, [this](const kernel::Root& root) { return root.id == m_id; });
    kernel::g_rootCount.store(kernel::g_roots.size());
}

BOOL CFolderRoot::Flush() { return CFolderFlush(*this).Run(); }

struct CFolderFlush::File {
    kernel::Result<std::shared_ptr<const UniqueFd>> fd;
    std::string path;
};

CFolderFlush::CFolderFlush(const CFolderRoot& root)
{
    std::lock_guard lock(kernel::g_mutex);
    for (const kernel::Root& held : kernel::g_roots) {
        if (held.id != root.m_id)
            continue;
        m_openError = held.fd.Ok() ? 0 : held.fd.Error();
        for (const kernel::Written& written : held.written)
            m_files.push_back({written.fd, written.path});
    }
}

CFolderFlush::~CFolderFlush() = default;

BOOL CFolderFlush::Run()
{
    if (m_openError) {
        SetLastError(kernel::Win32ErrorFromErrno(m_openError, ERROR_PATH_NOT_FOUND));
        return FALSE;
    }
    // syncfs on a file the job wrote: the folder's own descriptor is O_PATH,
    // which syncfs refuses, and the folder may not be readable at all.
    for (const File& file : m_files) {
        const kernel::Result<void> synced =
            file.fd.Ok() ? kernel::FromCall(::syncfs(file.fd.Value()->Get())) : kernel::Errno{file.fd.Error()};
        if (!synced.Ok()) {
            SetLastError(kernel::Win32ErrorFromErrno(synced.Error(), ERROR_PATH_NOT_FOUND));
            return FALSE;
        }
        kernel::Trace("sync", file.path);
    }
    return TRUE;
}

void SetTempFileLimitForTesting(std::uint64_t bytes) { kernel::g_tempLimit.store(bytes ? bytes : kMaxTempFileBytes); }

void ForceRootWalkForTesting(bool force) { kernel::g_forceWalk.store(force); }

void SetFileCallTraceForTesting(std::function<void(std::string_view call, const std::string& path)> trace)
{
    std::lock_guard lock(kernel::g_fileTraceMutex);
    kernel::g_fileTrace = std::move(trace);
    kernel::g_fileTraceOn.store(static_cast<bool>(kernel::g_fileTrace));
}
