/*
 * Walks a folder tree depth first with a stack of open folders instead of recursion, and hands
 * each regular file to the caller as an open descriptor. Walk takes the next name of the top
 * level, resolves it through FollowLink if it is a link, and has Inside confirm that the link's
 * target lies below the root. Folders are pushed, files go to the sink, other kinds are passed
 * over. A refusal is recorded in m_problems and the walk goes on, so one run reports them
 * together; only a root that cannot be opened ends it early.
 */
#include "CTreeWalk.h"

#include "TerminalText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own lookup allows
// Longer shown paths keep their head and tail.
constexpr std::size_t kShownHead = 60;
constexpr std::size_t kShownTail = 100;

// A tree deeper than the usual 1024 descriptors needs more of them.
void RaiseDescriptorLimit()
{
    rlimit limit{};
    // Raising the soft limit up to the hard one needs no privilege. A failure is ignored: the walk
    // then refuses a folder it has no descriptor left for.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Appends the folder's names without "." and "..". On failure errno holds the reason, and the
// names read so far stay in the list.
bool ReadNames(int folderFd, std::vector<std::string>& names)
{
    // A descriptor of its own, because closedir closes it while folderFd must stay open for the
    // lookups that follow.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // readdir returns null both at the end and on an error; only errno, cleared first, tells them
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Saved because closedir may change errno, which the caller turns into its message.
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

// What a link leads to, followed as the kernel follows it, with the folder
// that holds it: a link to a file is judged by where that file lies.
// -1 in both with errno set when it leads nowhere.
std::pair<UniqueFd, UniqueFd> FollowLink(int folderFd, const std::string& name)
{
    // Opened anew, so that moving on to other folders below does not close the caller's
    // descriptor.
    UniqueFd folder(::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string last = name;
    for (int links = 0; folder.Get() >= 0; ++links) {
        // O_PATH with O_NOFOLLOW opens a link itself, so fstat and readlinkat both act on the same
        // link.
        UniqueFd own(::openat(folder.Get(), last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (own.Get() < 0 || ::fstat(own.Get(), &st) != 0)
            break;
        if (!S_ISLNK(st.st_mode)) {
            // Only files and folders are read; a device is never opened.
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                return {std::move(folder), std::move(own)};
            UniqueFd reached(::openat(folder.Get(), last.c_str(),
                                      (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            return {std::move(folder), std::move(reached)};
        }
        // Up to 40 links are followed; a 41st counts as a loop, which also ends a link that names
        // itself.
        if (links == kMaxLinks) {
            errno = ELOOP;
            break;
        }
        std::string text(4096, '\0');
        const ssize_t n = ::readlinkat(own.Get(), "", text.data(), text.size());
        // A text that fills the buffer may be cut short, and a cut path could name something else.
        if (n <= 0 || static_cast<std::size_t>(n) >= text.size())
            break;
        text.resize(static_cast<std::size_t>(n));
        // "../b/c.txt" splits into the way "../b" and the last part "c.txt"; "c.txt" alone stays
        // in the same folder. Only the last part is looked up with O_NOFOLLOW, so links within the
        // way are left to the kernel.
        const std::size_t slash = text.rfind('/');
        last = slash == std::string::npos ? text : text.substr(slash + 1);
        if (slash != std::string::npos) {
            const std::string way = slash == 0 ? "/" : text.substr(0, slash);
            // The old folder is still open while openat runs, so a relative way starts from it; an
            // absolute one ignores it.
            folder.Reset(::openat(folder.Get(), way.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        // "b/" leaves last empty and "b/.." leaves "..": neither is a name that could itself be a
        // link.
        if (last.empty() || last == "." || last == "..") {
            // The link names a folder by its way alone.
            if (folder.Get() < 0)
                break;
            UniqueFd target(::openat(folder.Get(), last.empty() ? "." : last.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            UniqueFd parent(target.Get() < 0 ? -1 : ::openat(target.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            return {std::move(parent), std::move(target)};
        }
    }
    return {UniqueFd(), UniqueFd()};
}

} // namespace

// One open folder on the way down. Its names are read in full on entry, m_next is the index of the
// next to visit, and m_id serves to recognise loops.
struct CTreeWalk::CLevel {
    UniqueFd m_fd;
    std::vector<std::string> m_names;
    std::size_t m_next = 0;
    Identity m_id{};
};

CTreeWalk::CTreeWalk(std::string strShown, std::string strFolder)
    : m_strShown(std::move(strShown)), m_strFolder(std::move(strFolder))
{
    // Shown puts its own '/' before each level, so "site//" becomes "site"; a lone "/" is kept.
    while (m_strShown.size() > 1 && m_strShown.back() == '/')
        m_strShown.pop_back();
}

std::string CTreeWalk::Shown(const std::vector<std::string>& levels) const
{
    std::string path = m_strShown;
    for (const std::string& level : levels)
        path += "/" + level;
    std::string shown = TerminalBytes(path);
    // 60 + 100 + 3 = 163 bytes: a text up to that length would gain nothing from a cut.
    if (shown.size() <= kShownHead + kShownTail + 3)
        return shown;
    // Cut where no UTF-8 sequence is split.
    const auto isTail = [&](std::size_t i) { return (static_cast<unsigned char>(shown[i]) & 0xC0) == 0x80; };
    // The head moves back and the tail forward, so the result never exceeds 163 bytes. If a
    // two-byte character lies at 59 and 60, head becomes 59 and the character is dropped whole.
    std::size_t head = kShownHead;
    while (head > 0 && isTail(head))
        --head;
    std::size_t tail = shown.size() - kShownTail;
    while (tail < shown.size() && isTail(tail))
        ++tail;
    return shown.substr(0, head) + "..." + shown.substr(tail);
}

void CTreeWalk::Refuse(const std::vector<std::string>& levels, const char* reason)
{
    m_problems.push_back(CString::FromUtf8(Shown(levels) + ": " + reason));
}

// Climbs through ".." until it meets the root's identity, so the root itself counts as inside. A
// folder whose parent cannot be opened counts as outside.
bool CTreeWalk::Inside(int folderFd) const
{
    UniqueFd at(::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (at.Get() >= 0) {
        struct stat st {};
        if (::fstat(at.Get(), &st) != 0)
            return false;
        if (Identity(st.st_dev, st.st_ino) == m_root)
            return true;
        UniqueFd up(::openat(at.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat upSt {};
        // At the top, ".." leads back to the same folder, which would otherwise loop forever.
        if (up.Get() < 0 || ::fstat(up.Get(), &upSt) != 0 || (upSt.st_dev == st.st_dev && upSt.st_ino == st.st_ino))
            return false; // the top of the file system
        at = std::move(up);
    }
    return false;
}

BOOL CTreeWalk::Walk(const FileSink& onFile)
{
    RaiseDescriptorLimit();
    std::vector<CLevel> stack;
    // At the start of each turn levels has one name fewer than stack, since the root has none.
    // Each way out of a turn must therefore pop the name, unless a folder was pushed with it.
    std::vector<std::string> levels;
    {
        CLevel root;
        root.m_fd.Reset(::open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (root.m_fd.Get() < 0 || ::fstat(root.m_fd.Get(), &st) != 0) {
            Refuse(levels, std::strerror(errno));
            return FALSE;
        }
        // Must be set before the first link is met, as Inside compares against m_root.
        root.m_id = m_root = Identity(st.st_dev, st.st_ino);
        if (!ReadNames(root.m_fd.Get(), root.m_names))
            Refuse(levels, std::strerror(errno));
        stack.push_back(std::move(root));
    }
    while (!stack.empty()) {
        CLevel& level = stack.back();
        if (level.m_next == level.m_names.size()) {
            stack.pop_back();
            if (!levels.empty())
                levels.pop_back();
            continue;
        }
        // Copied, and the index moved on first: pushing a level below may move the stack's
        // elements and leave the reference level dangling.
        const std::string name = level.m_names[level.m_next++];
        levels.push_back(name);
        const int folderFd = level.m_fd.Get();
        struct stat own {};
        if (::fstatat(folderFd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
            Refuse(levels, std::strerror(errno));
            levels.pop_back();
            continue;
        }
        UniqueFd target;
        // Pipes, sockets and devices keep this value, match neither test below and are left out.
        struct stat st = own;
        if (S_ISLNK(own.st_mode)) {
            auto [holder, reached] = FollowLink(folderFd, name);
            if (reached.Get() < 0 || ::fstat(reached.Get(), &st) != 0) {
                Refuse(levels, errno == ELOOP ? "a link that leads nowhere: a loop of links" : "a link that leads nowhere");
                levels.pop_back();
                continue;
            }
            // A folder is judged by itself, a file by the folder that holds it.
            if (!Inside(S_ISDIR(st.st_mode) ? reached.Get() : holder.Get())) {
                Refuse(levels, "a link that leads outside the folder");
                levels.pop_back();
                continue;
            }
            target = std::move(reached);
        } else if (S_ISDIR(own.st_mode) || S_ISREG(own.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry has become a link since fstatat; the
            // fstat after it then judges what was really opened.
            target.Reset(::openat(folderFd, name.c_str(),
                                  (S_ISDIR(own.st_mode) ? O_DIRECTORY : 0) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (target.Get() < 0 || ::fstat(target.Get(), &st) != 0) {
                Refuse(levels, errno == EMFILE ? "the folder is too deep: no descriptor is left to open it"
                                               : std::strerror(errno));
                levels.pop_back();
                continue;
            }
        }
        if (S_ISDIR(st.st_mode)) {
            const Identity id(st.st_dev, st.st_ino);
            // Only the folders now open are compared, not all those visited: a link b to its
            // sibling a lists the files of a a second time under b, while a link inside a to a
            // itself is refused.
            if (std::any_of(stack.begin(), stack.end(), [&](const CLevel& above) { return above.m_id == id; })) {
                Refuse(levels, "a link to a folder that holds it: the tree would never end");
                levels.pop_back();
                continue;
            }
            CLevel below;
            below.m_fd = std::move(target);
            below.m_id = id;
            if (!ReadNames(below.m_fd.Get(), below.m_names))
                Refuse(levels, std::strerror(errno));
            stack.push_back(std::move(below)); // the level popped with it
            continue;
        }
        // The descriptor is only lent to the sink: target closes it when this turn ends.
        if (S_ISREG(st.st_mode))
            onFile(levels, target.Get());
        levels.pop_back();
    }
    return m_problems.empty();
}
