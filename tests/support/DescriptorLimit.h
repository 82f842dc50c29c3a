// The process's limit on open descriptors lowered for one scope to a few
// dozen above the highest one open now: code that holds one descriptor per
// level of a deep path then runs out, code with a bound does not.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

#include <sys/resource.h>

class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 1 + spare;
        m_lowered = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    bool Lowered() const { return m_lowered; }

private:
    rlimit m_saved{};
    bool m_lowered = false;
};
