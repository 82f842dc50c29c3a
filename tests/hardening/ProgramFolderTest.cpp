// The window-less program, the real binary, as a script runs it: the folder
// of --to however it is named (relative, ".", with a trailing slash, through
// a link, with a link below it that leads out), and a second signal while a
// named partial file is being written.
#include "ChildProgram.h"
#include "RowName.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One manifest line of a row. The test derives the rest from its index i: name "E<i>", source
// "files/<i>" and body "body <i>".
struct Entry {
    std::string local; // as the manifest gives it
    std::string landsAt;  // below the folder with '/'; empty when the entry fails
};

struct FolderRow {
    const char* name;
    const char* cwd;    // below the scratch folder
    const char* to;     // as given to --to
    const char* folder; // the absolute folder the messages name, below the scratch folder
    std::vector<Entry> entries;
    int status;
    const char* reason; // the line after the window's texts when an entry fails
};

const char* const kLinkOut = "brevant: access denied: the folder is not writable, or a link in the path leads out of it";
const char* const kNoFolder = "brevant: a folder on the local path is missing, or a name in it is too long";

const FolderRow kFolderRows[] = {
    {"a relative folder", "", "dest", "dest", {{"a.txt", "a.txt"}, {"sub\\b.txt", "sub/b.txt"}}, 0, ""},
    {"the working directory as a dot", "dest", ".", "dest", {{"a.txt", "a.txt"}, {"sub\\b.txt", "sub/b.txt"}}, 0, ""},
    {"a relative folder with a trailing slash", "", "dest/", "dest", {{"a.txt", "a.txt"}}, 0, ""},
    {"a folder reached through a link", "", "link", "link", {{"a.txt", "a.txt"}, {"sub\\b.txt", "sub/b.txt"}}, 0, ""},
    {"a link below the folder leads out", "", "dest", "dest", {{"a.txt", "a.txt"}, {"out\\x.txt", ""}}, 1, kLinkOut},
    {"a slash makes no folder", "", "dest", "dest", {{"new/f.txt", ""}}, 1, kNoFolder},
    {"a slash after a dot level makes none either", "", "dest", "dest", {{"new/./f.txt", ""}}, 1, kNoFolder},
};

void PrintTo(const FolderRow& row, std::ostream* os) { *os << row.name; }

// Lays out dest, elsewhere, a link to dest and a link dest/out that leads to elsewhere, and serves
// a one-product catalogue. The manifest cd.txt is left to the tests, which must add it before they
// start a program that is to download something.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() : m_scratch("program-folder")
    {
        m_dest = m_scratch.Path("dest");
        m_elsewhere = m_scratch.Path("elsewhere");
        fs::create_directories(m_dest);
        fs::create_directories(m_elsewhere);
        // The relative target is resolved against the folder holding the link, not the working
        // directory, so it reaches the scratch folder's dest wherever the test runs.
        fs::create_directory_symlink("dest", m_scratch.Path("link"));
        fs::create_directory_symlink(m_elsewhere, m_dest / "out");
        m_http.AddFile("/install/ProductList.txt", "Tessaline;pic.bmp;cd.txt;prod.txt\r\n");
    }

    // Passes the folder through untouched, so a relative name or a trailing slash reaches the
    // program as the row spells it.
    std::vector<std::string> Args(const std::string& to) const
    {
        return {"--server", "http://" + m_http.HostPort(), "--download", "cd", "--to", to};
    }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
    fs::path m_dest;
    fs::path m_elsewhere;
};

class ProgramFolderTest : public ProgramTest, public ::testing::WithParamInterface<FolderRow> {};

TEST_P(ProgramFolderTest, TheFolderIsMadeAbsoluteAndNothingLandsOutsideIt)
{
    const FolderRow& row = GetParam();
    std::string manifest;
    for (std::size_t i = 0; i < row.entries.size(); ++i) {
        manifest += "E" + std::to_string(i) + ";files/" + std::to_string(i) + ";" + row.entries[i].local + "\r\n";
        m_http.AddFile("/install/files/" + std::to_string(i), "body " + std::to_string(i));
    }
    m_http.AddFile("/install/cd.txt", manifest);

    const ProgramResult result = RunToEnd(AsAScript(buildpaths::kBrevant, Args(row.to), m_scratch.Path(row.cwd)), 60s);
    const std::string& err = result.err;
    EXPECT_EQ(result.status, row.status) << err;

    for (std::size_t i = 0; i < row.entries.size(); ++i) {
        const Entry& entry = row.entries[i];
        SCOPED_TRACE(entry.local);
        if (!entry.landsAt.empty()) {
            EXPECT_EQ(ScratchFolder::Read(m_dest / entry.landsAt), "body " + std::to_string(i));
            continue;
        }
        // The failure names the folder as the user named it, made absolute, with the system's separator.
        std::string shown = entry.local;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        EXPECT_EQ(err, "Error downloading file!\nE" + std::to_string(i) + "\n" + m_scratch.Path(row.folder).string() +
                           "/" + shown + "\n" + row.reason + "\n");
        break;
    }
    if (row.status == 0) {
        EXPECT_EQ(err, "");
    }
    EXPECT_TRUE(fs::is_empty(m_elsewhere));
    EXPECT_FALSE(fs::exists(m_dest / "new")) << "only '\\' makes folders";
    for (const auto& entry : fs::recursive_directory_iterator(m_scratch.Root()))
        EXPECT_EQ(entry.path().filename().string().find(".brevant-"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramFolderTest, ::testing::ValuesIn(kFolderRows),
                         [](const auto& info) { return RowName(info.param.name); });

TEST_F(ProgramTest, AMissingRelativeFolderIsNamedAbsoluteWithStatusTwo)
{
    const ProgramResult result = RunToEnd(AsAScript(buildpaths::kBrevant, Args("missing"), m_scratch.Root()), 60s);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "brevant: " + m_scratch.Path("missing").string() + ": no such folder\n");
    EXPECT_TRUE(m_http.RequestedPaths().empty());
}

// The window refuses such a folder in a box that names it as chosen; made
// absolute, its '\\' would be a separator already, and "no such folder" a lie.
TEST_F(ProgramTest, AFolderWhoseNameHoldsABackslashIsRefusedAsGivenWithStatusTwo)
{
    fs::create_directories(m_scratch.Path("we\\ird"));
    for (const std::string& given : {std::string("we\\ird"), m_scratch.Path("we\\ird").string()}) {
        SCOPED_TRACE(given);
        const ProgramResult result = RunToEnd(AsAScript(buildpaths::kBrevant, Args(given), m_scratch.Root()), 60s);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err,
                  "brevant: " + given + ": its path contains '\\', which the download would take for a folder separator\n");
    }
    EXPECT_TRUE(m_http.RequestedPaths().empty());
}

// When the usual private temporary folder is someone else's to write, a run
// uses a fresh one of its own, and removes it when it ends: runs must not
// pile up copies of the catalogue and the manifests.
TEST_F(ProgramTest, AFreshTemporaryFolderGoesWithTheRunThatMadeIt)
{
    const fs::path tmp = m_scratch.Path("tmp");
    const fs::path usual = tmp / ("brevant-" + std::to_string(::geteuid()));
    fs::create_directories(usual);
    fs::permissions(usual, fs::perms::all); // others may write: not private
    m_http.AddFile("/install/cd.txt", "A;files/a.txt;a.txt\r\n");
    m_http.AddFile("/install/files/a.txt", "a");
    ChildOptions options = AsAScript(buildpaths::kBrevant, Args(m_dest.string()), m_scratch.Root());
    options.setEnv.push_back("TMPDIR=" + tmp.string());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const ProgramResult result = RunToEnd(options, 60s);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ScratchFolder::Read(m_dest / "a.txt"), "a");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(tmp))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{usual.filename().string()}) << "a fresh folder was left behind";
        EXPECT_TRUE(fs::is_empty(usual)) << "the folder others may write was used";
    }
}

// ---------------------------------------------------------------------------
// A second signal while a named partial file is written

// Waits, without polling, for a name with `part` in it to appear in a folder.
class FolderWatch {
public:
    // Events are reported from the moment the watch is added, so it must exist before the process
    // that creates the file. If inotify cannot start, m_fd is -1, which poll ignores, and WaitFor
    // simply times out.
    explicit FolderWatch(const fs::path& folder) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Returns the first matching name, or nothing at the limit or when poll fails.
    std::optional<std::string> WaitFor(const std::string& part, std::chrono::milliseconds limit)
    {
        // A fixed deadline keeps unrelated files from extending the wait: each round polls just
        // for the time left.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) != 1)
                return std::nullopt;
            // Aligned because the bytes are read in place as inotify_event. One read may return
            // several events.
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // A failed read gives n = -1, which skips the loop and goes back to poll.
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len ? event->name : "";
                if (name.find(part) != std::string::npos)
                    return name;
                // Records vary in size: the header is followed by len bytes of name, padding
                // included, so a 16-byte header with len 32 moves on by 48.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

struct SecondSignalRow {
    const char* name;
    // Whether big.bin is there beforehand; if so, its old content must survive the broken
    // transfer.
    bool targetExists;
};

const SecondSignalRow kSecondSignalRows[] = {
    {"over an existing file", true},
    {"a new file", false},
};

void PrintTo(const SecondSignalRow& row, std::ostream* os) { *os << row.name; }

class SecondSignalTest : public ProgramTest, public ::testing::WithParamInterface<SecondSignalRow> {};

TEST_P(SecondSignalTest, RemovesTheNamedPartialFileBeforeTheProcessEnds)
{
    const SecondSignalRow& row = GetParam();
    constexpr const char* kOlder = "an older good copy";
    if (row.targetExists)
        ScratchFolder::Write(m_dest / "big.bin", kOlder);
    m_http.AddFile("/install/cd.txt", "Big;files/big.bin;big.bin\r\n");
    m_http.SetFault("/install/files/big.bin", Fault::Stall(1 << 20));
    FolderWatch watch(m_dest);

    // As on a file system without unnamed files: the body goes to a named file beside the target.
    ChildOptions options = AsAScript(buildpaths::kBrevant, Args(m_dest.string()), m_scratch.Root());
    options.noUnnamedFiles = true;
    ChildProgram program(options);
    ASSERT_TRUE(program.Started());
    const auto partial = watch.WaitFor(".big.bin.brevant-", 30s);
    ASSERT_TRUE(partial) << "no named partial file appeared: " << program.Err();
    ASSERT_TRUE(m_http.WaitForRequest("/install/files/big.bin", 30s));

    // Both signals are pending when it runs again: the second is handled before any transfer can end.
    program.Signal(SIGSTOP);
    program.Signal(SIGTERM);
    program.Signal(SIGINT);
    program.Signal(SIGCONT);
    int status = -1;
    ASSERT_TRUE(program.WaitForExit(10s, &status));

    EXPECT_TRUE(WIFSIGNALED(status)) << "ended by the second signal's default action";
    EXPECT_FALSE(fs::exists(m_dest / *partial)) << *partial;
    for (const auto& entry : fs::directory_iterator(m_dest))
        EXPECT_EQ(entry.path().filename().string().find(".brevant-"), std::string::npos) << entry.path();
    if (row.targetExists) {
        EXPECT_EQ(ScratchFolder::Read(m_dest / "big.bin"), kOlder);
    } else {
        EXPECT_FALSE(fs::exists(m_dest / "big.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SecondSignalTest, ::testing::ValuesIn(kSecondSignalRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
