// A fresh folder for one test, removed afterwards, and TMPDIR pointed into it
// so the program's temporary folder is the test's own.
#pragma once

#include "CString.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <unistd.h>

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
    {
        static int counter = 0;
        // Process id and counter keep roots apart between processes and within one: a first object
        // named "copy" in process 4321 gets brevant-copy-4321-1, and the next object's number is
        // 2.
        m_root = std::filesystem::temp_directory_path() /
                 ("brevant-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // Clears what an earlier process with the same id may have left.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "tmp");
        // The value is copied before setenv, which may invalidate getenv's pointer; the flag tells
        // an unset variable from an empty one.
        if (const char* old = std::getenv("TMPDIR"))
            m_oldTmpDir = old, m_hadTmpDir = true;
        ::setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    }
    ~ScratchFolder()
    {
        if (m_hadTmpDir)
            ::setenv("TMPDIR", m_oldTmpDir.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        // A test may have taken rights off the root, which would block the removal; errors go to
        // ec so that cleanup does not throw.
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_root, ec);
    }

    const std::filesystem::path& Root() const { return m_root; }
    std::filesystem::path Path(const std::string& relative) const { return m_root / relative; }
    static CString Str(const std::filesystem::path& p) { return CString::FromUtf8(p.string()); }

    // Whole, in large reads: a byte at a time in a test's unoptimised code
    // took seconds for a file of a few megabytes.
    static std::string Read(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::string bytes;
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
            bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        return bytes;
    }
    static void Write(const std::filesystem::path& p, const std::string& bytes)
    {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // Every entry below root: folders end with '/', links are "name@target",
    // files are plain names.
    static std::set<std::string> ListTree(const std::filesystem::path& root)
    {
        namespace fs = std::filesystem;
        std::set<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string name = fs::relative(entry.path(), root).generic_string();
            // symlink_status looks at the link itself, and the link test comes first, so a link to
            // a folder is listed as a link.
            const fs::file_status status = entry.symlink_status();
            if (fs::is_symlink(status))
                name += "@" + fs::read_symlink(entry.path()).string();
            else if (fs::is_directory(status))
                name += "/";
            out.insert(name);
        }
        return out;
    }

    // One indented line a name, for failure messages.
    static std::string Join(const std::set<std::string>& names)
    {
        std::string out;
        for (const auto& n : names)
            out += "  " + n + "\n";
        return out;
    }

private:
    std::filesystem::path m_root;
    std::string m_oldTmpDir;
    bool m_hadTmpDir = false;
};
