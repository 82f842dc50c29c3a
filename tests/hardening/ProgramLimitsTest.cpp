// The real program without a window, fed the worst of each input: the
// largest catalogue and manifest of every kind of line, server text made to
// drive a terminal, a signal while a huge manifest is read, a resolver that
// never answers. Each ends plainly, with the window's texts and status.
// Memory and time of these cases are measured by bench/limits.sh, not here.
#include "BuildPaths.h"
#include "CRecordBudget.h"
#include "CatalogText.h"
#include "ChildProgram.h"
#include "RowName.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real program as a child process with --download and compares its exit status and output
// with what is expected. A loopback server in the test process supplies the catalogue, which names
// cd.txt, and that manifest, either as whole texts or as bodies made while they are sent. What the
// server holds is registered first; Run then keeps both output streams in the fixture for the
// checks that follow. The two signal tests start the child themselves, wait for proof that it has
// reached its slow step, and time how long it takes to leave.
constexpr std::uint64_t kLargestBody = 256ull << 20;

// A body the server makes as it sends it, or one held whole.
struct Body {
    std::uint64_t size = 0;
    TestHttpServer::ContentProvider provider;
    // The provider shares ownership of the text, so the bytes stay valid however often it is
    // copied and after the Body itself is gone.
    static Body Text(std::string text)
    {
        const std::uint64_t size = text.size();
        auto shared = std::make_shared<const std::string>(std::move(text));
        return {size, [shared](std::uint64_t offset, char* out, std::size_t n) {
                    std::memcpy(out, shared->data() + offset, n);
                }};
    }
    // The size need not be a multiple of the unit: 268,435,456 bytes of a ten-byte line stop six
    // bytes into a last copy.
    static Body Repeating(std::string unit, std::uint64_t size = kLargestBody)
    {
        return {size, TestHttpServer::Cycled(std::move(unit))};
    }
};

const std::string kOneProduct = "Tessaline;pic.bmp;cd.txt;prod.txt\n";
const std::string kGoodManifest = "Good;files/good.txt;good.txt\n";

// The count must not be negative, as the cast would turn it into a huge reservation. 200,000
// copies of the 34-byte product line reserve 6,800,000 bytes at once.
std::string Lines(const std::string& line, INT_PTR count)
{
    std::string text;
    text.reserve(line.size() * static_cast<std::size_t>(count));
    for (INT_PTR i = 0; i < count; ++i)
        text += line;
    return text;
}

class WindowLessProgram : public ::testing::Test {
protected:
    WindowLessProgram() : m_scratch("program-limits")
    {
        m_dest = m_scratch.Path("dest");
        fs::create_directories(m_dest);
        m_http.AddFile("/install/files/good.txt", "good");
    }

    std::vector<std::string> DownloadArgs(const std::string& host) const
    {
        return {"--server", host, "--download", "cd", "--to", m_dest.string()};
    }

    // Runs the program to its end; its exit status, -1 if it did not end by itself.
    int Run()
    {
        const ProgramResult result = RunToEnd({.args = DownloadArgs(m_http.HostPort())}, 240s);
        m_out = result.out;
        m_err = result.err;
        return result.status;
    }

    // The per-user folder as the program prints it, ending in brevant-1000/ for effective user
    // 1000. The closing slash belongs to it because callers append a file name directly.
    std::string TempFolder() const { return (m_scratch.Path("tmp") / ("brevant-" + std::to_string(geteuid()))).string() + "/"; }
    // Closing newlines go first; otherwise output that ends in a newline would give an empty last
    // line. A text without a newline comes back whole.
    static std::string LastLine(std::string text)
    {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }
    // A manifest past its limits: the window's texts, then which.
    std::string ManifestFailure(const std::string& manifest, const std::string& limit) const
    {
        // The limit brings its own first character, a space or an apostrophe, so nothing is put
        // between it and "the manifest".
        return "Error downloading file!\n" + manifest + "\n" + TempFolder() + manifest + "\nbrevant: the manifest" +
               limit + "\n";
    }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
    fs::path m_dest;
    std::string m_out, m_err; // of the last Run
};

// One worst case: what the server holds and how the run must end.
struct WorstCase {
    std::string name;
    // Functions rather than finished bodies: the table is built for all rows together, while a
    // large text should exist only when its own row runs.
    std::function<Body()> catalogue;
    std::function<Body()> manifest;
    int status;
    // stderr exactly; "@DEST@" stands for the folder, "@FAILED_MANIFEST@" and the limit that follows it for
    // the manifest's failure text.
    std::string err;
    std::string lastOut;
};

// GoogleTest finds this by argument-dependent lookup; without it a report would show the struct's
// raw bytes.
void PrintTo(const WorstCase& row, std::ostream* out) { *out << row.name; }

std::vector<WorstCase> WorstCases()
{
    auto text = [](std::string t) { return [t] { return Body::Text(t); }; };
    const std::string noProduct = "No product is available for download.\nbrevant: the catalogue ";
    const std::string tooManyLines = "has more than 10,000,000 lines";
    // A row that goes past a limit expects that limit's text. Empty lines in a catalogue count
    // only as lines, so 268,435,456 of them meet the limit of 10,000,000 lines; in a manifest they
    // count as entries and meet the limit of 500,000 first, while comments there count only as
    // lines. The row with the missing file has one real entry and kMaxRecords - 1 empty ones,
    // which is still allowed, so it fails on the 404 instead.
    return {
        {"200,000 products, no picture fetched",
         [] { return Body::Text(Lines("Tessaline;pic.bmp;cd.txt;prod.txt\n", 200000)); }, text(kGoodManifest), 0, "",
         "Download complete"},
        {"a product more than a catalogue may hold",
         [] { return Body::Text(Lines("Tessaline;;cd.txt;\n", CRecordBudget::kMaxRecords + 1)); }, text(kGoodManifest),
         1, noProduct + "has more than 500,000 products\n", ""},
        {"256 MiB catalogue of empty lines", [] { return Body::Repeating("\n"); }, text(kGoodManifest), 1,
         noProduct + tooManyLines + "\n", ""},
        {"256 MiB catalogue of one line", [] { return Body::Repeating("T"); }, text(kGoodManifest), 1,
         noProduct + "has a line longer than 1,048,576 characters\n", ""},
        {"256 MiB catalogue of product lines without fields",
         [] { return Body::Repeating("Tessaline\n"); }, text(kGoodManifest), 1,
         noProduct + "has more than 500,000 products\n", ""},
        {"256 MiB manifest of empty lines", text(kOneProduct), [] { return Body::Repeating("\n"); }, 1,
         "@FAILED_MANIFEST@ has more than 500,000 entries", ""},
        {"256 MiB manifest of separators", text(kOneProduct), [] { return Body::Repeating(";\n"); }, 1,
         "@FAILED_MANIFEST@ has more than 500,000 entries", ""},
        {"256 MiB manifest of comments", text(kOneProduct), [] { return Body::Repeating("#\n"); }, 1,
         "@FAILED_MANIFEST@ " + tooManyLines, ""},
        {"as many entries as a manifest may hold, the first missing", text(kOneProduct),
         [] { return Body::Text("First;files/missing.bin;first.txt\n" + Lines("\n", CRecordBudget::kMaxRecords - 1)); },
         1, "Error downloading file!\nFirst\n@DEST@/first.txt\nbrevant: the server answered 404 Not Found\n",
         "File: 1 of " + std::to_string(CRecordBudget::kMaxRecords)},
        {"the longest lines past the text budget", text(kOneProduct),
         [] {
             const std::string line = std::string(CDataLineReader::kMaxLineLength - 40, 'N') + ";files/good.txt;x.txt\n";
             return Body::Repeating(line, line.size() * 100);
         },
         1, "@FAILED_MANIFEST@'s entries keep more than 40,000,000 characters", ""},
    };
}

class WorstCaseTest : public WindowLessProgram, public ::testing::WithParamInterface<WorstCase> {};

TEST_P(WorstCaseTest, EndsWithTheWindowsTexts)
{
    const WorstCase& row = GetParam();
    const Body catalogue = row.catalogue();
    const Body manifest = row.manifest();
    m_http.AddProvidedFile("/install/ProductList.txt", catalogue.size, catalogue.provider);
    m_http.AddProvidedFile("/install/cd.txt", manifest.size, manifest.provider);

    EXPECT_EQ(Run(), row.status);

    std::string err = row.err;
    if (const std::string mark = "@FAILED_MANIFEST@"; err.starts_with(mark))
        err = ManifestFailure("cd.txt", err.substr(mark.size()));
    if (const auto at = err.find("@DEST@"); at != std::string::npos)
        err.replace(at, 6, m_dest.string());
    // Cut to 2,000 characters so that a run that floods standard error still gives a readable
    // failure; an expected text must stay shorter than that.
    EXPECT_EQ(m_err.substr(0, 2000), err);
    if (!row.lastOut.empty()) {
        EXPECT_EQ(LastLine(m_out), row.lastOut);
    }
    const auto requested = m_http.RequestedPaths();
    EXPECT_EQ(std::count_if(requested.begin(), requested.end(),
                            [](const std::string& p) { return p.ends_with(".bmp"); }),
              0)
        << "the window-less mode shows no picture";
}

INSTANTIATE_TEST_SUITE_P(Limits, WorstCaseTest, ::testing::ValuesIn(WorstCases()),
                         [](const auto& info) { return RowName(info.param.name); });

// Server text made to drive a terminal reaches it escaped, never raw.
struct HostileTextRow {
    std::string name;
    std::string catalogue;
    std::string manifest; // empty: the manifest is missing
    std::string err;      // "@DEST@" and "@TEMP@" stand for the folders
};

void PrintTo(const HostileTextRow& row, std::ostream* out) { *out << row.name; }

class HostileTextTest : public WindowLessProgram, public ::testing::WithParamInterface<HostileTextRow> {};

TEST_P(HostileTextTest, ReachesTheTerminalEscaped)
{
    const HostileTextRow& row = GetParam();
    m_http.AddFile("/install/ProductList.txt", row.catalogue);
    if (!row.manifest.empty())
        m_http.AddFile("/install/cd.txt", row.manifest);

    EXPECT_EQ(Run(), 1);

    const std::string err = m_err;
    std::string expected = row.err;
    // The search restarts until no mark is left, so a folder's own path must not contain one.
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@DEST@", m_dest.string()},
                                      std::pair<std::string, std::string>{"@TEMP@", TempFolder()}}) {
        for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
            expected.replace(at, mark.size(), value);
    }
    EXPECT_EQ(err, expected);
    // Checked apart from the exact text, so a mistake in an expected string cannot let a control
    // byte pass. The type must be unsigned: as a signed char, bytes from 0x80 up would be negative
    // and fail the range test. Such bytes pass here, which is why the two-byte form of U+009B is
    // looked for separately.
    for (const unsigned char c : err) {
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << "control byte 0x" << std::hex << int(c);
    }
    EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << "a C1 control in UTF-8";
}

// The literal is split after \x9b because a hexadecimal escape takes all hex digits that follow
// and would swallow the 1 of 1m. The backslash after sub is a path separator and comes back as a
// slash, while the control bytes come back as escapes.
INSTANTIATE_TEST_SUITE_P(
    Texts, HostileTextTest,
    ::testing::Values(
        HostileTextRow{"escape sequences in an entry's name and local path", kOneProduct,
                       "\x1b]0pwned\x07\x1b[2J\x1b[HDownload complete\r;files/missing.bin;sub\\\x1b[31m\x9b" "1m\x7f.txt\n",
                       "Error downloading file!\n\\x1b]0pwned\\x07\\x1b[2J\\x1b[HDownload complete\\x0d\n"
                       "@DEST@/sub/\\x1b[31m\\x9b1m\\x7f.txt\nbrevant: the server answered 404 Not Found\n"},
        HostileTextRow{"escape sequences in the manifest's name", "Tessaline;;cd\x1b[2J\x08.txt;prod.txt\n", "",
                       "Error downloading file!\ncd\\x1b[2J\\x08.txt\n@TEMP@cd\\x1b[2J\\x08.txt\n"
                       "brevant: the address is not a valid http or https address\n"}),
    [](const auto& info) { return RowName(info.param.name); });

// Reads the first line written to a FIFO, waiting at most `limit`.
bool WaitForLine(int fd, std::chrono::milliseconds limit)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) != 1)
        return false;
    char buffer[64];
    // A writer that closes without writing wakes the poll too, but then read gives 0 and no line
    // is reported. The content is not used, so a small buffer is enough.
    return read(fd, buffer, sizeof buffer) > 0;
}

// A signal while the program waits for something that would take long: it
// ends by itself within 3 s, as closing the window does, with status 1.
TEST_F(WindowLessProgram, SigtermWhileTheLargestManifestIsReadEndsItWithinThreeSeconds)
{
    // The largest manifest a manifest may be: as many entries as it may hold, of 100 characters.
    std::mutex mutex;
    std::condition_variable served;
    bool lastPiece = false;
    // This file is not on the server, so even a run that missed the signal could not report a
    // completed download.
    const std::string first = "First;files/missing.bin;first.txt\n";
    const auto entries =
        TestHttpServer::Cycled(std::string(33, 'n') + ";" + std::string(33, 'r') + ";" + std::string(32, 'l') + "\n");
    const std::uint64_t size = first.size() + 100ull * (CRecordBudget::kMaxRecords - 1);
    m_http.AddFile("/install/ProductList.txt", kOneProduct);
    m_http.AddProvidedFile("/install/cd.txt", size, [&](std::uint64_t offset, char* out, std::size_t n) {
        if (offset < first.size())
            std::memcpy(out, first.data() + offset, std::min<std::size_t>(n, first.size() - offset));
        if (offset + n > first.size()) {
            // A piece may straddle the first line and the repeated ones. For offset 0 and n = 100,
            // the 34 bytes of the first line are copied above, then 66 bytes from offset 0 of the
            // repeated lines go to out + 34.
            const std::uint64_t from = std::max<std::uint64_t>(offset, first.size());
            entries(from - first.size(), out + (from - offset), static_cast<std::size_t>(offset + n - from));
        }
        if (offset + n == size) {
            std::lock_guard lock(mutex);
            lastPiece = true;
            served.notify_all();
        }
    });

    ChildProgram program({.args = DownloadArgs(m_http.HostPort())});
    ASSERT_TRUE(program.Started());
    {
        std::unique_lock lock(mutex);
        // The flag is tested before waiting, so a last piece produced before this line is not
        // missed.
        ASSERT_TRUE(served.wait_for(lock, 120s, [&] { return lastPiece; })) << "the manifest was never sent";
    }
    const auto signalled = std::chrono::steady_clock::now();
    program.Signal(SIGTERM);
    int status = 0;
    // Far longer than the 3 s allowed, so that a slow end is reported with its time and not merely
    // as a hang.
    ASSERT_TRUE(program.WaitForExit(30s, &status)) << "still running 30 s after SIGTERM";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    RecordProperty("milliseconds_to_exit", static_cast<int>(took.count()));
    EXPECT_LT(took, 3s) << took.count() << " ms";
    // A child killed by the signal's default action fails here; it has to catch SIGTERM and exit
    // by itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(program.Out().find("Download complete"), std::string::npos);
}

TEST_F(WindowLessProgram, SigtermWhileTheResolverHangsEndsItWithinThreeSeconds)
{
    const fs::path fifo = m_scratch.Path("resolving");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened before the child starts, so its writer finds a reader. O_NONBLOCK lets the open
    // return although nobody writes yet, and O_CLOEXEC keeps the descriptor out of the child.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string name = "hang.brevant.test";
    // The port is the real server's, so a lookup that succeeded after all would show up in the
    // requested paths checked at the end.
    ChildProgram program({.args = DownloadArgs(name + ":" + std::to_string(m_http.Port())),
                          .setEnv = {std::string("LD_PRELOAD=") + buildpaths::kHangingResolver,
                                     "BREVANT_TEST_HANGING_NAME=" + name,
                                     "BREVANT_TEST_RESOLVING_FIFO=" + fifo.string()}});
    ASSERT_TRUE(program.Started());
    const bool resolving = WaitForLine(fd, 60s);
    // Closed before the assertion, which would otherwise return from the test with the descriptor
    // still open.
    close(fd);
    ASSERT_TRUE(resolving) << "the program never asked for the name: " << program.Err();

    const auto signalled = std::chrono::steady_clock::now();
    program.Signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(program.WaitForExit(60s, &status)) << "still running 60 s after SIGTERM";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    RecordProperty("milliseconds_to_exit", static_cast<int>(took.count()));
    EXPECT_LT(took, 3s) << took.count() << " ms";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(program.Err(), "");
    EXPECT_EQ(m_http.RequestedPaths(), std::vector<std::string>{});
}

} // namespace
