// The window-less mode's own parts: server text on its way to the terminal,
// the progress line for files past 4 GiB through a real transfer, and a job
// that throws, run in process against the loopback server.
#include "CConsoleProgress.h"
#include "CStdioFileTesting.h"
#include "CatalogContext.h"
#include "ConsoleDownload.h"
#include "RowName.h"
#include "ScratchFolder.h"
#include "ShutdownTesting.h"
#include "TerminalText.h"
#include "TestHttpServer.h"
#include "UrlMon.h"
#include "UrlMonTesting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One input and its expected terminal form. The input is a string object rather than a pointer so
// that a row can hold a NUL, and the expected form is UTF-8.
struct TextRow {
    const char* name;
    std::u16string text;
    std::string shown;
};

// gtest finds this overload by argument-dependent lookup and prints the row's name in a failure
// instead of its raw bytes.
void PrintTo(const TextRow& row, std::ostream* out) { *out << row.name; }

class TerminalTextTest : public ::testing::TestWithParam<TextRow> {};

TEST_P(TerminalTextTest, EscapesEveryControlButTheLineFeed)
{
    EXPECT_EQ(TerminalText(CString(GetParam().text)), GetParam().shown);
}

// A control turns into a backslash, an x and two lower-case hex digits: the bell, written \a here,
// comes out as \x07. Backslashes already in the text are not doubled, so C:\dest passes unchanged.
// The NUL row states its length, 3, because construction from the pointer alone would stop after
// the first letter. U+20AC lies above the C1 range and comes out as its three UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, TerminalTextTest,
    ::testing::Values(TextRow{"plain text and backslashes stay", u"Error downloading file!\nName\nC:\\dest\\a b.txt",
                              "Error downloading file!\nName\nC:\\dest\\a b.txt"},
                      TextRow{"escape sequence", u"\x1b[2J\x1b]0title\a", "\\x1b[2J\\x1b]0title\\x07"},
                      TextRow{"every other C0", u"\x01\t\r\x1f", "\\x01\\x09\\x0d\\x1f"},
                      TextRow{"NUL", std::u16string(u"a\0b", 3), "a\\x00b"},
                      TextRow{"DEL and C1", u"\x7f\x80\x9b\x9f", "\\x7f\\x80\\x9b\\x9f"},
                      TextRow{"Latin-1 and beyond stay", u"\xa0\xe9\x20ac", "\xc2\xa0\xc3\xa9\xe2\x82\xac"},
                      TextRow{"the line feed stays", u"\n\n", "\n\n"}),
    [](const auto& info) { return RowName(info.param.name); });

// Reads the stream from its start and leaves it open, so closing it stays with the caller.
std::string Captured(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    // An int keeps a 0xFF byte apart from EOF; narrowed to char, the two could compare equal.
    for (int ch; (ch = std::fgetc(file)) != EOF;)
        text += static_cast<char>(ch);
    return text;
}

// A file of the declared size starts and stalls: the line names its real size.
struct SizeRow {
    const char* name;
    std::uint64_t declared;
    const char* shown;
};

void PrintTo(const SizeRow& row, std::ostream* out) { *out << row.name; }

class ProgressSizeTest : public ::testing::TestWithParam<SizeRow> {};

TEST_P(ProgressSizeTest, ShowsTheRealSize)
{
    const SizeRow& row = GetParam();
    ScratchFolder scratch("console-size");
    TestHttpServer http;
    http.SetFault("/big.bin", Fault::Stall(row.declared));
    // The stalled reply never completes, so short timeouts have to end the transfer with the error
    // checked below.
    SetDownloadTimeoutsForTesting(10, 1000, 1);
    // Without a minimum interval between reports, the early line that still says 0 B is not held
    // back.
    SetProgressReportIntervalForTesting(std::chrono::milliseconds(0));
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        // The inner block destroys the progress object before its stream is read back and closed.
        CConsoleProgress progress(out, TRUE);
        progress.SetStatusText(u"File: 1 of 1");
        const HRESULT hr = URLDownloadToFileW(nullptr, CString::FromUtf8(http.BaseUrl() + "/big.bin"),
                                              ScratchFolder::Str(scratch.Path("big.bin")), 0, &progress);
        EXPECT_EQ(hr, INET_E_CONNECTION_TIMEOUT);
        progress.HideProgress();
    }
    // Both settings outlast this test body, and a later test would inherit them.
    RestoreDownloadTimeoutsForTesting();
    SetProgressReportIntervalForTesting(std::chrono::milliseconds(40));
    const std::string text = Captured(out);
    std::fclose(out);
    EXPECT_NE(text.find(std::string("0 B / ") + row.shown), std::string::npos) << text;
}

// The sizes sit around the 32-bit limits. 2ull << 30 is one more than a signed 32-bit count holds,
// and 9ull << 29 is 4.5 GiB, which would wrap to 0.5 GiB in an unsigned one. The shifts need the
// ull suffix, as an int would overflow.
INSTANTIATE_TEST_SUITE_P(Rows, ProgressSizeTest,
                         ::testing::Values(SizeRow{"under 2 GiB", 1536ull << 20, "1.5 GiB"},
                                           SizeRow{"2 GiB", 2ull << 30, "2.0 GiB"},
                                           SizeRow{"4 GiB and a half", 9ull << 29, "4.5 GiB"},
                                           SizeRow{"3 TiB", 3ull << 40, "3.0 TiB"}),
                         [](const auto& info) { return RowName(info.param.name); });

// Standard output and error go to files while the object lives.
class CapturedOutput {
public:
    explicit CapturedOutput(const fs::path& folder) : m_out(folder / "out"), m_err(folder / "err")
    {
        // Text buffered before the switch has to leave through the old descriptors, or it would
        // land in the capture files.
        std::fflush(stdout);
        std::fflush(stderr);
        m_savedOut = dup(1);
        m_savedErr = dup(2);
        Redirect(1, m_out);
        Redirect(2, m_err);
    }
    ~CapturedOutput()
    {
        // Flushed while descriptors 1 and 2 still lead to the files; after the dup2 calls the rest
        // would reach the real output.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_savedOut, 1);
        dup2(m_savedErr, 2);
        close(m_savedOut);
        close(m_savedErr);
    }
    std::string Out() const { std::fflush(stdout); return ScratchFolder::Read(m_out); }
    std::string Err() const { std::fflush(stderr); return ScratchFolder::Read(m_err); }

private:
    static void Redirect(int fd, const fs::path& file)
    {
        const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Descriptor 1 or 2 now refers to the open file by itself, so the first descriptor can be
        // closed. The copy does not inherit O_CLOEXEC.
        dup2(target, fd);
        close(target);
    }

    fs::path m_out;
    fs::path m_err;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

TEST(ConsoleDownload, AJobThatThrowsEndsWithTheWindowsTextAndStatusOne)
{
    ScratchFolder scratch("console-throw");
    const fs::path dest = scratch.Path("dest");
    fs::create_directories(dest);
    TestHttpServer http;
    http.AddFile("/install/ProductList.txt", "Tessaline;pic.bmp;cd.txt;prod.txt\n");
    http.AddFile("/install/cd.txt", "Good;files/good.txt;good.txt\n");
    http.AddFile("/install/files/good.txt", "good");
    SetServerAddress(CServerAddress{u"http://", CString::FromUtf8(http.HostPort())});
    ResetShutdownForTesting();
    // The manifest arrives whole; reading it back fails as a failing disk would.
    FailStdioFileReadsForTesting(u"cd.txt", EIO);
    int status = -1;
    std::string out;
    std::string err;
    {
        CapturedOutput captured(scratch.Root());
        status = RunConsoleDownload(TRUE, ScratchFolder::Str(dest));
        // Copied out before the block ends, so that the checks below report to the real output.
        out = captured.Out();
        err = captured.Err();
    }
    FailStdioFileReadsForTesting(u"", 0);
    SetServerAddress(GetBuiltInServerAddress());

    EXPECT_EQ(status, kExitFailed);
    // For user id 1000 the folder is tmp/brevant-1000/ inside the scratch folder.
    const std::string tempFolder = (scratch.Path("tmp") / ("brevant-" + std::to_string(geteuid()))).string() + "/";
    // Compared whole, so a further line on standard error fails the test too.
    EXPECT_EQ(err, "The file could not be read:\n" + tempFolder + "cd.txt\n");
    EXPECT_EQ(out.find("Download complete"), std::string::npos) << out;
    // The server does offer good.txt, but its name stands only in the manifest that could not be
    // read, so no transfer of it may leave a file.
    EXPECT_FALSE(fs::exists(dest / "good.txt"));
}

} // namespace
