// A program of this build as a child process, as a user, a publisher or a
// script starts it: its arguments, the test's environment with some
// variables dropped or replaced, a working directory, standard input from
// /dev/null and its output caught in unnamed files the test reads at any
// time. Where a test asks, a kernel filter answers O_TMPFILE as a file
// system without unnamed files does (vfat, NFS, CIFS). Every wait has a
// limit, and a program a test leaves running is killed.
#pragma once

#include "BuildPaths.h"
#include "UniqueFd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

struct ChildOptions {
    std::string program = buildpaths::kBrevant;
    std::vector<std::string> args;
    std::vector<std::string> dropEnv; // names of the test's variables the child does not get
    std::vector<std::string> setEnv;  // "NAME=value", each replacing the test's variable of that name
    std::filesystem::path cwd;        // empty: the test's own
    bool noUnnamedFiles = false;
};

// The programs keep their lifetime objects until exit by design.
inline const std::string kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

// As a script or a publisher starts a program: no display to reach, no
// server setting, and no leak check.
inline ChildOptions AsAScript(std::string program, std::vector<std::string> args, std::filesystem::path cwd)
{
    return {.program = std::move(program),
            .args = std::move(args),
            .dropEnv = {"DISPLAY", "WAYLAND_DISPLAY", "BREVANT_SERVER"},
            .setEnv = {kNoLeakCheck, "QT_QPA_PLATFORM=offscreen"},
            .cwd = std::move(cwd)};
}

class ChildProgram {
public:
    explicit ChildProgram(const ChildOptions& options);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return m_pid > 0 && m_pidfd.Get() >= 0; }
    void Signal(int signal) const;
    // Waits for the end without polling; false when `limit` passed first.
    bool WaitForExit(std::chrono::milliseconds limit, int* status);
    // What the program has written so far.
    std::string Out() const { return ReadAll(m_out.Get()); }
    std::string Err() const { return ReadAll(m_err.Get()); }

private:
    static std::string ReadAll(int fd);

    UniqueFd m_out, m_err, m_pidfd;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// The exit status, or 128 and the signal's number as a shell shows it.
int ExitCode(int waitStatus);

struct ProgramResult {
    int status = -1; // ExitCode, -1 when the program did not end in time
    std::string out;
    std::string err;
};

// Runs a program to its end; one still running after `limit` is killed and
// the test fails.
inline ProgramResult RunToEnd(const ChildOptions& options, std::chrono::seconds limit = std::chrono::seconds(120))
{
    ChildProgram child(options);
    ProgramResult result;
    if (!child.Started()) {
        ADD_FAILURE() << "cannot start " << options.program;
        return result;
    }
    int status = 0;
    const bool ended = child.WaitForExit(limit, &status);
    EXPECT_TRUE(ended) << options.program << " did not end in " << limit.count() << " s";
    if (ended)
        result.status = ExitCode(status);
    result.out = child.Out();
    result.err = child.Err();
    return result;
}
