// What it costs to make a job's files durable before "Download complete":
// one syncfs of the destination's file system (what the job does, through
// CFolderRoot::Flush) against an fsync of each file before its rename and of
// each new folder after. The files are written the way a transfer writes
// them (a new file beside the target, renamed over it), from memory, so only
// the local side is measured.
//
//   bench_sync_cost [folder] [rounds]
//
// Sets: 2,000 files of 4 KiB in 20 folders, and one file of 512 MiB. Before
// each run the previous output is removed and the disk synced; the order of
// the two ways alternates each round.
#include "FolderRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Set {
    const char* name;
    int files;
    int folders;
    std::size_t bytes;
};

enum class Way { Syncfs, FsyncEach };

void Die(const char* what)
{
    std::perror(what);
    std::exit(1);
}

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
            Die("write");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Seconds for writing the set and making it durable the given way.
double Run(const Set& set, const fs::path& dest, Way way)
{
    static const std::vector<char> block(1 << 20, 'x');
    fs::create_directories(dest);
    const auto start = Clock::now();
    std::vector<int> folders;
    for (int d = 0; d < set.folders; ++d) {
        char folderName[32];
        std::snprintf(folderName, sizeof folderName, "d%d", d);
        const fs::path folder = dest / folderName;
        if (::mkdir(folder.c_str(), 0777) != 0)
            Die("mkdir");
        folders.push_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    for (int i = 0; i < set.files; ++i) {
        const int folder = folders[static_cast<std::size_t>(i % set.folders)];
        // GCC 12 warns falsely about std::string concatenation here (-Wrestrict).
        char name[32];
        char partial[48];
        std::snprintf(name, sizeof name, "f%d", i);
        std::snprintf(partial, sizeof partial, ".%s.brevant-bench", name);
        const int fd = ::openat(folder, partial, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0)
            Die("openat");
        for (std::size_t done = 0; done < set.bytes;) {
            const std::size_t n = std::min(block.size(), set.bytes - done);
            WriteAll(fd, block.data(), n);
            done += n;
        }
        if (way == Way::FsyncEach && ::fsync(fd) != 0)
            Die("fsync");
        ::close(fd);
        if (::renameat(folder, partial, folder, name) != 0)
            Die("renameat");
    }
    if (way == Way::FsyncEach) {
        for (int folder : folders) {
            if (::fsync(folder) != 0)
                Die("fsync folder");
        }
        const int top = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (top < 0 || ::fsync(top) != 0)
            Die("fsync destination");
        ::close(top);
    } else {
        CFolderRoot root(std::u16string(dest.u16string()).c_str());
        if (!root.Flush())
            Die("syncfs");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int folder : folders)
        ::close(folder);
    return seconds;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brevant-sync-bench";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const Set sets[] = {{"2,000 x 4 KiB in 20 folders", 2000, 20, 4096}, {"1 x 512 MiB", 1, 1, 512u << 20}};
    std::printf("| set | syncfs once (median ms) | fsync each file and folder (median ms) | rounds |\n");
    std::printf("|---|---:|---:|---:|\n");
    for (const Set& set : sets) {
        std::vector<double> times[2];
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                const Way way = ((round + k) % 2) ? Way::FsyncEach : Way::Syncfs;
                fs::remove_all(base);
                ::sync();
                times[static_cast<int>(way)].push_back(Run(set, base, way));
            }
        }
        fs::remove_all(base);
        std::printf("| %s | %.1f | %.1f | %d |\n", set.name, Median(times[0]) * 1000, Median(times[1]) * 1000, rounds);
    }
    return 0;
}
