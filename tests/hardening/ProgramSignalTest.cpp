// The real program, started against the loopback server on its built-in
// host and signalled as a logout, a Ctrl+C or a closed terminal would: it
// ends by itself within 3 seconds, leaves no temporary file and keeps an
// older good copy, whatever it was doing.
#include "ChildProgram.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
    // A server of its own, named with --server: on the built-in host's port,
    // any other program of the suite that asks for the catalogue there would
    // look like this one having reached its moment.
    ProgramSignalTest() : m_scratch("program-signal") {}

    ScratchFolder m_scratch;
    TestHttpServer m_http;
};

TEST_P(ProgramSignalTest, EndsWithinThreeSecondsAndLeavesNoTemporaryFile)
{
    const Row& row = GetParam();
    const fs::path temp = m_scratch.Path("tmp") / ("brevant-" + std::to_string(geteuid()));
    fs::create_directories(temp);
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
        awaited = "/install/" + PictureName(3); // well inside the loop
        older = temp / PictureName(kPictures - 1);
    }
    ScratchFolder::Write(older, "an older good copy");

    const auto started = std::chrono::steady_clock::now();
    ChildProgram program(
        {.args = {"--server", "http://" + m_http.HostPort()}, .setEnv = {kNoLeakCheck, "QT_QPA_PLATFORM=offscreen"}});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(m_http.WaitForRequest(awaited, 30s)) << "the program never reached the moment";
    const auto signalled = std::chrono::steady_clock::now();
    RecordProperty("milliseconds_to_the_moment",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(signalled - started).count()));
    program.Signal(row.signal);
    int status = 0;
    const bool ended = program.WaitForExit(10s, &status);
    const auto took = std::chrono::steady_clock::now() - signalled;

    ASSERT_TRUE(ended) << "still running 10 s after " << row.name;
    RecordProperty("milliseconds_to_exit",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(WIFEXITED(status)) << "ended as by its close box, not by signal " << WTERMSIG(status) << ", "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(signalled - started).count()
                                   << " ms after its start: " << program.Err();
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(TemporaryFiles(m_scratch.Root()), std::vector<fs::path>{});
    EXPECT_EQ(ScratchFolder::Read(older), "an older good copy");
    if (row.moment == Moment::PictureLoop) {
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
