/*
 * Runs a program as a child with its own environment, working folder and, on request, a system
 * call filter, and captures its output in memory files. The constructor prepares the strings and
 * pointers, then forks; the child wires up its streams and becomes the program, while the parent
 * keeps its id and a descriptor for it. WaitForExit polls that descriptor and reaps the child; the
 * destructor kills and reaps one not yet reaped.
 */
#include "ChildProgram.h"

#include <algorithm>
#include <csignal>
#include <cstddef>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// An entry to set first removes the inherited one of that name; a name both dropped and set ends
// up set. NameOf returns a text without '=' whole, so a bare name works for dropping.
std::vector<std::string> Environment(const ChildOptions& options)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string name = NameOf(*e);
        const auto named = [&](const std::string& s) { return NameOf(s) == name; };
        if (std::none_of(options.dropEnv.begin(), options.dropEnv.end(), named) &&
            std::none_of(options.setEnv.begin(), options.setEnv.end(), named))
            env.emplace_back(*e);
    }
    env.insert(env.end(), options.setEnv.begin(), options.setEnv.end());
    return env;
}

// The pointers lead into texts, which must outlive them unchanged. execve needs the null at the
// end.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// openat with O_TMPFILE fails with EOPNOTSUPP, every other call is let through.
bool RefuseUnnamedFiles()
{
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    // O_TMPFILE contains the O_DIRECTORY bit; left in, it would make the filter refuse plain
    // folder opens too.
    constexpr unsigned kTmpFileBit = O_TMPFILE & ~O_DIRECTORY;
    // The jump numbers count instructions to skip. A call other than openat skips 3 and lands on
    // the last ALLOW; an openat without the bit skips 1 to the same place.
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
    // Without the first call the kernel refuses a filter from an unprivileged process. The filter
    // stays in force across execve.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

ChildProgram::ChildProgram(const ChildOptions& options)
    : m_out(::memfd_create("child-stdout", MFD_CLOEXEC)), m_err(::memfd_create("child-stderr", MFD_CLOEXEC))
{
    std::vector<std::string> args{options.program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = Environment(options);
    const std::vector<char*> argv = Pointers(args);
    const std::vector<char*> envp = Pointers(env);
    const std::string cwd = options.cwd.string();
    const UniqueFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0 || m_out.Get() < 0 || m_err.Get() < 0)
        return;
    // fork, not posix_spawn: the filter goes in between fork and exec. Only
    // async-signal-safe calls in the child, since the test has threads.
    m_pid = ::fork();
    if (m_pid == 0) {
        // dup2 clears close-on-exec on the copies, so 0, 1 and 2 stay open in the program.
        if (::dup2(in.Get(), 0) < 0 || ::dup2(m_out.Get(), 1) < 0 || ::dup2(m_err.Get(), 2) < 0 ||
            (!cwd.empty() && ::chdir(cwd.c_str()) != 0) || (options.noUnnamedFiles && !RefuseUnnamedFiles()))
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (m_pid > 0)
        m_pidfd.Reset(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
}

ChildProgram::~ChildProgram()
{
    // Once reaped, the id may belong to another process, so it must not be signalled.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void ChildProgram::Signal(int signal) const { ::kill(m_pid, signal); }

bool ChildProgram::WaitForExit(std::chrono::milliseconds limit, int* status)
{
    // The descriptor turns readable when the child ends, so waitpid below does not block.
    pollfd fd{m_pidfd.Get(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(limit.count())) != 1)
        return false;
    m_reaped = ::waitpid(m_pid, status, 0) == m_pid;
    return m_reaped;
}

std::string ChildProgram::ReadAll(int fd)
{
    std::string text;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        // pread leaves the file position alone, which the child shares for its writes.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

// A child killed by SIGKILL, signal 9, gives 137.
int ExitCode(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus); }
