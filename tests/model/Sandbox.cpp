/*
 * Puts a case's tree on disk and later reads the sandbox back as data. MakeTree goes through the
 * nodes in their listed order and throws at the first that cannot be made. TakeSnapshot turns what
 * lies there into a map of InodeState, which SameInode compares field by field and DescribeState
 * puts into words.
 */
#include "Sandbox.h"

#include "ScratchFolder.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace model {

namespace fs = std::filesystem;

namespace {

// For calls that return 0 on success and set errno otherwise; the exception names the call and the
// path.
void Check(int result, const fs::path& path, const char* what)
{
    if (result != 0)
        throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

std::uint64_t HashFile(const fs::path& path) { return HashBytes(ScratchFolder::Read(path)); }

} // namespace

std::uint64_t HashBytes(const std::string& bytes)
{
    // FNV-1a: enough to tell a changed file from an unchanged one.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The bytes are taken as unsigned: a signed 0xE9 would be widened with ones and flip the upper
    // bits of h as well.
    for (const unsigned char b : bytes)
        h = (h ^ b) * 0x100000001b3ull;
    return h;
}

void MakeTree(const ModelCase& c, const fs::path& sandbox)
{
    // The list's order matters: a folder must come before what lies in it, and a file before a
    // hard link to it. A symbolic link may come before its target, as symlink does not look for
    // it.
    for (const TreeNode& n : c.tree) {
        const fs::path at = sandbox / n.path;
        switch (n.kind) {
        case NodeKind::Folder:
            Check(::mkdir(at.c_str(), 0755), at, "mkdir");
            break;
        case NodeKind::File: {
            std::ofstream out(at, std::ios::binary);
            out << n.data;
            if (!out)
                throw std::runtime_error("cannot write " + at.string());
            break;
        }
        case NodeKind::HardLink:
            Check(::link((sandbox / n.data).c_str(), at.c_str()), at, "link");
            break;
        // The text goes in unchanged, so it is resolved from the link's own folder, not from the
        // sandbox.
        case NodeKind::RelativeLink:
            Check(::symlink(n.data.c_str(), at.c_str()), at, "symlink");
            break;
        case NodeKind::AbsoluteLink:
            Check(::symlink((sandbox / n.data).c_str(), at.c_str()), at, "symlink");
            break;
        case NodeKind::Fifo:
            Check(::mkfifo(at.c_str(), 0644), at, "mkfifo");
            break;
        }
    }
}

Snapshot TakeSnapshot(const fs::path& sandbox)
{
    Snapshot snapshot;
    // By default the iterator does not descend through links to folders, so such a link is one
    // entry of its own.
    for (auto it = fs::recursive_directory_iterator(sandbox); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        struct stat st {};
        Check(::lstat(path.c_str(), &st), path, "lstat");
        InodeState s;
        s.mode = st.st_mode & 07777;
        s.inode = st.st_ino;
        if (S_ISDIR(st.st_mode)) {
            s.type = 'd';
        } else if (S_ISREG(st.st_mode)) {
            // Only regular files are read; opening a FIFO to read would wait for a writer.
            s.type = 'f';
            s.size = static_cast<std::uint64_t>(st.st_size);
            s.hash = HashFile(path);
        } else if (S_ISLNK(st.st_mode)) {
            s.type = 'l';
            s.linkTarget = fs::read_symlink(path).string();
        } else if (S_ISFIFO(st.st_mode)) {
            s.type = 'p';
        }
        // Worked out on the text alone, so a link keeps its own path as key.
        snapshot[path.lexically_relative(sandbox).generic_string()] = s;
    }
    return snapshot;
}

std::string DescribeState(const InodeState& s)
{
    std::ostringstream out;
    switch (s.type) {
    case 'd': out << "folder"; break;
    case 'f': out << "file, " << s.size << " bytes, hash " << std::hex << s.hash << std::dec; break;
    case 'l': out << "link -> " << s.linkTarget; break;
    case 'p': out << "fifo"; break;
    default: out << "something else"; break;
    }
    out << ", mode " << std::oct << s.mode << std::dec << ", inode " << s.inode;
    return out.str();
}

// Times are not compared: a file rewritten in place with the same bytes counts as left alone.
bool SameInode(const InodeState& a, const InodeState& b)
{
    return a.type == b.type && a.mode == b.mode && a.inode == b.inode && a.size == b.size && a.hash == b.hash &&
           a.linkTarget == b.linkTarget;
}

} // namespace model
