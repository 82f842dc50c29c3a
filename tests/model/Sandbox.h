// The case's tree made on disk in a private sandbox, and snapshots of every
// inode in the sandbox, taken without following any link or opening any
// FIFO, so that two snapshots tell exactly what a run changed.
#pragma once

#include "ModelCase.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <sys/types.h>

namespace model {

struct InodeState {
    char type = '?'; // 'd' folder, 'f' file, 'l' link, 'p' FIFO
    mode_t mode = 0;
    ino_t inode = 0;
    std::uint64_t size = 0; // files only
    std::uint64_t hash = 0; // of a file's bytes
    std::string linkTarget;
};

// Every entry below the sandbox, by its path relative to it ('/').
using Snapshot = std::map<std::string, InodeState>;

void MakeTree(const ModelCase& c, const std::filesystem::path& sandbox);
Snapshot TakeSnapshot(const std::filesystem::path& sandbox);
std::uint64_t HashBytes(const std::string& bytes);
// "file, 12 bytes, hash ..., mode 644, inode 77", for reports.
std::string DescribeState(const InodeState& s);
// Whether two states are the same inode left as it was.
bool SameInode(const InodeState& a, const InodeState& b);

} // namespace model
