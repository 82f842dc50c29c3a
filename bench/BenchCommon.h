// Small helpers shared by the benchmark programs: flags, peak resident
// memory, and the size of a downloaded tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace bench {

// "--name value" pairs and bare "--flag"s.
class Args {
public:
    Args(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    std::string Value(std::string_view name, std::string fallback = {}) const
    {
        for (int i = 1; i + 1 < m_argc; ++i)
            if (name == m_argv[i])
                return m_argv[i + 1];
        return fallback;
    }
    bool Flag(std::string_view name) const
    {
        for (int i = 1; i < m_argc; ++i)
            if (name == m_argv[i])
                return true;
        return false;
    }

private:
    int m_argc;
    char** m_argv;
};

// The process's peak resident set so far (VmHWM), in KiB.
inline long PeakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

struct TreeSize {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

inline TreeSize MeasureTree(const std::string& folder)
{
    TreeSize size;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) {
            ++size.files;
            size.bytes += it->file_size(error);
        }
    }
    return size;
}

} // namespace bench
