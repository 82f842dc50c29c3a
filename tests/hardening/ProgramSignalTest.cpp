// The real program, started against the loopback server on its built-in
// host and signalled as a logout, a Ctrl+C or a closed terminal would: it
// ends by itself within 3 seconds, leaves no temporary file and keeps an
// older good copy, whatever it was doing.
#include "BuildPaths.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Each test prepares the server and an older copy of one file, starts the program without
// arguments, waits until a chosen request arrives, and then sends the signal. That order matters:
// faults and files must be in place before the start, and the request is the only sign that the
// program has reached the moment to be tested. Afterwards the exit, its duration, the scratch
// folder and the older copy are checked. The server has to listen on the port compiled into the
// program, because no other address is passed to it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int BuiltInPort()
{
    // The port is what follows the last colon, so "localhost:8080" gives 8080; a host without a
    // colon means port 80.
    const std::string host = BREVANT_SERVER_HOST;
    const auto colon = host.rfind(':');
    return colon == std::string::npos ? 80 : std::stoi(host.substr(colon + 1));
}

// The program as a child process; killed if a test leaves it running.
class Program {
public:
    Program()
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            // Inherited values are dropped before the new ones are added, since a lookup could
            // otherwise find the old entry first.
            if (entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.push_back(entry);
        }
        // The program keeps its lifetime objects until exit by design.
        env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
        // These pointers lead into the strings of `env`, so they are taken only once it is
        // complete; growing it later could move the strings.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(buildpaths::kBrevant), nullptr};
        // posix_spawn returns an error number and may leave the pid unspecified, so it is set back
        // to -1 for the checks elsewhere.
        if (posix_spawn(&m_pid, buildpaths::kBrevant, nullptr, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        else
            m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    }
    ~Program()
    {
        // A child that was already waited for is left alone, as its pid may by then belong to
        // another process.
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_pidfd >= 0)
            close(m_pidfd);
    }
    bool Started() const { return m_pid > 0 && m_pidfd >= 0; }
    // Call only after Started() gave true: with a pid of -1, kill addresses every process the
    // caller may signal.
    void Signal(int signal) const { kill(m_pid, signal); }

    // Waits for the end without polling; false when `limit` passed first.
    bool WaitForExit(std::chrono::milliseconds limit, int* status)
    {
        // A pidfd becomes readable when its process ends, so the waitpid below returns at once.
        // `status` is filled in only when the result is true.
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

enum class Moment {
    CatalogueTransfer, // the catalogue's body has begun and stalls
    PictureLoop,       // a catalogue of thousands of slow pictures is being fetched
};

struct Row {
    // Used unchanged as the test's name, so only letters, digits and underscores are allowed.
    const char* name;
    int signal;
    Moment moment;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

constexpr int kPictures = 3000;

std::string PictureName(int i) { return "p" + std::to_string(i) + ".bmp"; }

std::vector<fs::path> TemporaryFiles(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Looks at the last path component only. The folder "brevant-" plus user id does not
        // match, because the mark begins with a dot.
        if (entry.path().filename().string().find(".brevant-") != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

class ProgramSignalTest : public ::testing::TestWithParam<Row> {
protected:
    ProgramSignalTest() : m_scratch("program-signal"), m_http(BuiltInPort()) {}

    ScratchFolder m_scratch;
    TestHttpServer m_http;
};

TEST_P(ProgramSignalTest, EndsWithinThreeSecondsAndLeavesNoTemporaryFile)
{
    const Row& row = GetParam();
    const fs::path temp = m_scratch.Path("tmp") / ("brevant-" + std::to_string(geteuid()));
    fs::create_directories(temp);
    // Sets exactly 0700, whatever the umask made of the new folder.
    fs::permissions(temp, fs::perms::owner_all);
    std::string awaited;
    fs::path older;
    if (row.moment == Moment::CatalogueTransfer) {
        m_http.SetFault("/install/ProductList.txt", Fault::Stall(1 << 20));
        awaited = "/install/ProductList.txt";
        older = temp / "ProductList.txt";
    } else {
        std::string catalogue = "#Family;Picture;CD manifest;Product manifest\n";
        for (int i = 0; i < kPictures; ++i) {
            catalogue += "Tessaline;" + PictureName(i) + ";cd.txt;product.txt\n";
            m_http.SetFault("/install/" + PictureName(i), Fault::Drip(20ms, 10));
        }
        m_http.AddFile("/install/ProductList.txt", catalogue);
        // Counting starts at 0, so this is the fourth picture.
        awaited = "/install/" + PictureName(3); // well inside the loop
        // The older copy belongs to the last picture, p2999.bmp, which the loop is still far from
        // when the signal comes.
        older = temp / PictureName(kPictures - 1);
    }
    ScratchFolder::Write(older, "an older good copy");

    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(m_http.WaitForRequest(awaited, 30s)) << "the program never reached the moment";
    const auto signalled = std::chrono::steady_clock::now();
    program.Signal(row.signal);
    int status = 0;
    // Waits longer than the 3 s allowed, so a late exit is reported with its time.
    const bool ended = program.WaitForExit(10s, &status);
    const auto took = std::chrono::steady_clock::now() - signalled;

    ASSERT_TRUE(ended) << "still running 10 s after " << row.name;
    RecordProperty("milliseconds_to_exit",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(WIFEXITED(status)) << "ended as by its close box, not by the signal";
    // Here the expected status is 0; -1 stands for an end by signal.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(TemporaryFiles(m_scratch.Root()), std::vector<fs::path>{});
    EXPECT_EQ(ScratchFolder::Read(older), "an older good copy");
    if (row.moment == Moment::PictureLoop) {
        // Fewer than 1500 requests in all, although the catalogue names 3000 pictures: the loop
        // was left early and not run to its end.
        EXPECT_LT(m_http.RequestedPaths().size(), static_cast<std::size_t>(kPictures / 2)) << "the loop stopped";
    }
}

// Three signals at each of the two moments.
INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramSignalTest,
    ::testing::Values(Row{"SIGTERM_during_a_transfer", SIGTERM, Moment::CatalogueTransfer},
                      Row{"SIGINT_during_a_transfer", SIGINT, Moment::CatalogueTransfer},
                      Row{"SIGHUP_during_a_transfer", SIGHUP, Moment::CatalogueTransfer},
                      Row{"SIGTERM_during_the_picture_loop", SIGTERM, Moment::PictureLoop},
                      Row{"SIGINT_during_the_picture_loop", SIGINT, Moment::PictureLoop},
                      Row{"SIGHUP_during_the_picture_loop", SIGHUP, Moment::PictureLoop}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
