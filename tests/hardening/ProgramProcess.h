// The real program as a child process, window-less: its arguments, its
// working directory, its output in files, and, where a test asks, a kernel
// filter that answers O_TMPFILE as a file system without unnamed files does
// (vfat, NFS, CIFS). Killed if a test leaves it running.
#pragma once

#include "BuildPaths.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hardening {

struct ProgramOptions {
    std::vector<std::string> args;
    std::filesystem::path cwd;
    std::filesystem::path out; // standard output goes here
    std::filesystem::path err; // standard error goes here
    bool noUnnamedFiles = false;
};

class ProgramProcess {
public:
    explicit ProgramProcess(const ProgramOptions& options)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
                entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("BREVANT_SERVER=", 0) != 0)
                env.push_back(entry);
        }
        // The program keeps its lifetime objects until exit by design.
        env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
        std::vector<std::string> args{buildpaths::kBrevant};
        args.insert(args.end(), options.args.begin(), options.args.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int out = ::open(options.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(options.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string cwd = options.cwd.string();
        // Only async-signal-safe calls between fork and exec: the test has threads.
        m_pid = ::fork();
        if (m_pid == 0) {
            if (out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(126);
            if (options.noUnnamedFiles && !RefuseUnnamedFiles())
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (out >= 0)
            ::close(out);
        if (err >= 0)
            ::close(err);
        if (m_pid > 0)
            m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    }
    ~ProgramProcess()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Started() const { return m_pid > 0 && m_pidfd >= 0; }
    void Signal(int signal) const { ::kill(m_pid, signal); }

    // Waits for the end without polling; false when `limit` passed first.
    bool WaitForExit(std::chrono::milliseconds limit, int* status)
    {
        pollfd fd{m_pidfd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(limit.count())) != 1)
            return false;
        m_reaped = ::waitpid(m_pid, status, 0) == m_pid;
        return m_reaped;
    }

private:
    // openat with O_TMPFILE fails with EOPNOTSUPP, every other call is let through.
    static bool RefuseUnnamedFiles()
    {
#if defined(__x86_64__)
        constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
        constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
        return false;
#endif
        constexpr unsigned kTmpFileBit = O_TMPFILE & ~O_DIRECTORY;
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])), // the flags' low half
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFileBit, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }

    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_reaped = false;
};

} // namespace hardening
