// The real program as a child process: its arguments, the test's environment
// with a few variables replaced, standard output and error into files, and
// its end awaited without polling (a pidfd). Killed if a test leaves it running.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class ChildProgram {
public:
    // setEnv entries are "NAME=value"; each replaces the variable of that name.
    ChildProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& setEnv, const std::filesystem::path& outFile,
                 const std::filesystem::path& errFile)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool replaced = false;
            for (const std::string& set : setEnv)
                replaced = replaced || entry.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), setEnv.begin(), setEnv.end());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argvText{program};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argvText)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        else
            m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProgram()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_pidfd >= 0)
            close(m_pidfd);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return m_pid > 0 && m_pidfd >= 0; }
    void Signal(int signal) const { kill(m_pid, signal); }

    // False when `limit` passed before the program ended.
    bool WaitForExit(std::chrono::milliseconds limit, int* status)
    {
        pollfd fd{m_pidfd, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(limit.count())) != 1)
            return false;
        m_reaped = waitpid(m_pid, status, 0) == m_pid;
        return m_reaped;
    }

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_reaped = false;
};
