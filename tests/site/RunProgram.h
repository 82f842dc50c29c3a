// Runs a program of this build to its end, as a publisher or a script would:
// its own process, a working directory, standard output and error caught in
// files. Bounded: `timeout` ends a program that hangs, and the test fails.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// The status stays -1 when the program could not be started.
struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Blocks until the program has ended, then reads back what it wrote. The two files have fixed
// names in outputs, so runs that share that folder must not overlap. A relative program path would
// be looked up from workDir.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& workDir, const std::filesystem::path& outputs)
{
    namespace fs = std::filesystem;
    std::vector<std::string> env;
    // Leaves out the entries set anew below, so that none appears twice, and those that point to a
    // real display.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
            env.push_back(entry);
    }
    // The client keeps its lifetime objects until exit by design.
    env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    env.emplace_back("no_proxy=127.0.0.1,localhost");
    // The pointers lead into the strings of env, so env must not grow or change from here until
    // the spawn.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // timeout ends the program after 120 seconds and then returns 124 itself, which the check
    // below looks for.
    std::vector<std::string> argvText = {"/usr/bin/timeout", "120", program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path outFile = outputs / "stdout";
    const fs::path errFile = outputs / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added, so the output paths are opened from the
    // caller's folder before the change to workDir.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    ProgramResult result;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An end by a signal is given as a shell gives it: signal 11 becomes 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_NE(result.status, 124) << program << " did not end in time";
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    result.out = read(outFile);
    result.err = read(errFile);
    return result;
}
