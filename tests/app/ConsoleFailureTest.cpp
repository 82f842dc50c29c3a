// Why a file or the catalogue failed, through the real program without a
// window: after the window's texts, exactly one more line on standard error
// names the cause, for each cause a download meets against the loopback
// server.
#include "BuildPaths.h"
#include "CRecordBudget.h"
#include "CatalogText.h"
#include "ChildProgram.h"
#include "FileLimits.h"
#include "RowName.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A loopback port nobody listens on: bound by the system, then let go.
int ClosedPort()
{
    // Binding with port 0, left by the zeroed address, lets the system choose a free port, and
    // getsockname then tells which. Nothing reserves the port after the close, so the rows call
    // this while they set up their server and not when the table is built. The result is 0 if
    // either call fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A tmpfs of its own at an existing folder, for what even root cannot
// write; gone with the row.
class Tmpfs {
public:
    // Mounting is a separate step, so every row can have one of these and only the rows that need
    // it mount anything. Copying is ruled out because two objects would each unmount the same
    // folder.
    Tmpfs() = default;
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    // An empty Error() when mounted.
    void Mount(const fs::path& at, unsigned long flags, const char* options)
    {
        // Failure is recorded rather than asserted: the tests read Error() and skip the row when
        // the machine does not permit a mount.
        if (::geteuid() != 0)
            m_error = "a tmpfs needs root";
        else if (::mount("tmpfs", at.c_str(), "tmpfs", flags | MS_NOSUID | MS_NODEV, options) != 0)
            m_error = "mounting a tmpfs failed";
        else
            m_at = at;
    }
    ~Tmpfs()
    {
        // m_at is set only after a successful mount, so nothing else is ever unmounted. MNT_DETACH
        // takes the folder out of the tree even while something still has a file open in it. The
        // object is a local of the test body, so this runs before the fixture removes the scratch
        // folder around it.
        if (!m_at.empty())
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    const std::string& Error() const { return m_error; }

private:
    fs::path m_at;
    std::string m_error;
};

// What a row may change before the program starts: the replies of the server and the contents of
// the destination folder. The server belongs to the fixture and is only referred to here.
struct Site {
    TestHttpServer& http;
    fs::path dest;
    fs::path elsewhere; // outside the folder; dest/out leads here
    Tmpfs tmpfs;
};

std::string Lines(const std::string& line, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

// 2 << 20 is 2,097,152 characters, twice the 1,048,576 a line may have.
const std::string kLongLine(2 << 20, 'x');

// The program without a window against `server`, to its end.
ProgramResult RunDownload(const std::string& server, const fs::path& dest)
{
    // The download is of the CD manifest, so cd.txt is the manifest the rows below spoil.
    return RunToEnd({.args = {"--server", server, "--download", "cd", "--to", dest.string()}, .setEnv = {kNoLeakCheck}},
                    60s);
}

// One cause of failure. The test turns remote, local and fields into the manifest line of the
// entry "Bad", then lets serve arrange the fault, then compares standard error with shown and
// reason.
struct FailureRow {
    const char* name;
    std::string remote; // of the failing entry "Bad", below the base path
    std::string local;  // as the manifest gives it
    std::string fields; // after the local path
    // Runs after the ordinary cd.txt is in place, so a row can replace the manifest itself.
    std::function<void(Site&)> serve;
    std::string shown;  // the window's path, below the folder ("" : the manifest failed)
    std::string reason; // the extra line, without its "brevant: "
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

// The field brings its own leading semicolon, because the test appends it straight to the local
// path. A SHA-256 is 64 hex digits long.
const std::string kZeroDigest = ";sha256:" + std::string(64, '0');

// The rows copy kZeroDigest while the table is being initialized, so that constant has to stay
// above it. Rows whose path or name is refused leave serve empty, since the cause lies in the
// manifest line alone. Where the local side is at fault, most rows serve real bytes, so that a
// missing file cannot be the cause. The reply that is not HTTP states its length, 13, because it
// begins with a NUL.
const FailureRow kFailureRows[] = {
    {"not found", "files/bad", "bad.txt", "", [](Site& s) { s.http.SetFault("/install/files/bad", Fault::Status(404)); },
     "bad.txt", "the server answered 404 Not Found"},
    {"forbidden", "files/bad", "bad.txt", "", [](Site& s) { s.http.SetFault("/install/files/bad", Fault::Status(403)); },
     "bad.txt", "the server answered 403 Forbidden"},
    {"server error", "files/bad", "sub\\bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/files/bad", Fault::Status(500)); }, "sub/bad.txt",
     "the server answered 500 Internal Server Error"},
    // The job keeps 127 characters of a phrase; a longer one is cut, its last one the mark.
    {"a reason phrase longer than kept", "files/bad", "bad.txt", "",
     [](Site& s) {
         // Of the 300 letters 126 are shown, and the ellipsis makes the 127th character.
         s.http.SetFault("/install/files/bad",
                         Fault::Raw("HTTP/1.1 404 " + std::string(300, 'A') + "\r\nContent-Length: 0\r\n\r\n"));
     },
     "bad.txt", "the server answered 404 " + std::string(126, 'A') + "\u2026"},
    {"a reason phrase as long as kept", "files/bad", "bad.txt", "",
     [](Site& s) {
         // Exactly 127 letters fit, so this one appears whole and without the mark.
         s.http.SetFault("/install/files/bad",
                         Fault::Raw("HTTP/1.1 404 " + std::string(127, 'A') + "\r\nContent-Length: 0\r\n\r\n"));
     },
     "bad.txt", "the server answered 404 " + std::string(127, 'A')},
    {"body cut short", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/files/bad", Fault::ShortBody(10000, 5000)); }, "bad.txt",
     "the server's reply was cut short, reset or malformed"},
    {"connection reset mid-body", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/files/bad", Fault::ResetMidBody(10000, 3000)); }, "bad.txt",
     "the server's reply was cut short, reset or malformed"},
    {"a reply that is not HTTP", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/files/bad", Fault::Raw(std::string("\0\x1bGARBAGE\r\n\r\n", 13))); },
     "bad.txt", "the server's reply was cut short, reset or malformed"},
    {"a status line without a code", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/files/bad", Fault::Raw("HTTP/1.1 abc\r\n\r\n")); }, "bad.txt",
     "the server's reply was cut short, reset or malformed"},
    {"a redirect to another scheme", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/files/bad", Fault::Redirect("ftp://" + s.http.HostPort() + "/bad")); },
     "bad.txt", "a redirect could not be followed"},
    {"refused connection after a redirect", "files/bad", "bad.txt", "",
     [](Site& s) {
         // The port is picked when the row runs. The first request succeeds in reaching the
         // server, so the refusal can only come from the redirect's target.
         s.http.SetFault("/install/files/bad",
                         Fault::Redirect("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/bad"));
     },
     "bad.txt", "the server refused the connection"},
    {"digest mismatch", "files/bad", "bad.txt", kZeroDigest,
     [](Site& s) { s.http.AddFile("/install/files/bad", "not these bytes"); }, "bad.txt",
     "the file's SHA-256 does not match its manifest entry"},
    {"local path climbs out", "files/bad", "..\\bad.txt", "", [](Site&) {}, "../bad.txt",
     "the local path is refused: it climbs out of the folder"},
    {"local path names a drive", "files/bad", "C:\\bad.txt", "", [](Site&) {}, "C:/bad.txt",
     "the local path is refused: it names a drive"},
    {"local path is absolute", "files/bad", "\\bad.txt", "", [](Site&) {}, "/bad.txt",
     "the local path is refused: it is absolute"},
    {"local path ends in a dot level", "files/bad", "sub\\.", "",
     [](Site& s) { s.http.AddFile("/install/files/bad", "bytes"); }, "sub/.",
     "the local path names no file: it is empty, or ends with a separator or a dot level"},
    {"remote name climbs above the base path", "../secret", "bad.txt", "", [](Site&) {}, "bad.txt",
     "the remote name climbs above the server's base path"},
    {"a link leads out of the folder", "files/bad", "out\\bad.txt", "",
     [](Site& s) {
         s.http.AddFile("/install/files/bad", "bytes");
         // The link resolves to a real, writable folder, so the write would succeed if the program
         // followed it. The test checks afterwards that this folder is still empty.
         fs::create_directory_symlink(s.elsewhere, s.dest / "out");
     },
     "out/bad.txt", "access denied: the folder is not writable, or a link in the path leads out of it"},
    {"a folder that a slash does not make", "files/bad", "new/bad.txt", "",
     [](Site& s) { s.http.AddFile("/install/files/bad", "bytes"); }, "new/bad.txt",
     "a folder on the local path is missing, or a name in it is too long"},
    {"a local path that names a folder", "files/bad", "sub\\", "",
     [](Site& s) { s.http.AddFile("/install/files/bad", "bytes"); }, "sub/",
     "the local path names no file: it is empty, or ends with a separator or a dot level"},
    {"a folder where the file should go", "files/bad", "bad.txt", "",
     [](Site& s) {
         s.http.AddFile("/install/files/bad", "bytes");
         // The folder takes the very name the download wants, so the conflict is with the last
         // level of the path.
         fs::create_directory(s.dest / "bad.txt");
     },
     "bad.txt", "a folder stands where the file should go"},
    {"a file where a folder should go", "files/bad", "out\\bad.txt", "",
     [](Site& s) {
         s.http.AddFile("/install/files/bad", "bytes");
         // Here the file stands at the parent level: out\bad.txt needs out to be a folder.
         ScratchFolder::Write(s.dest / "out", "a file");
     },
     "out/bad.txt", "a file stands where a folder should go"},
    {"a file where a folder to be made should go", "files/bad", "out\\sub\\bad.txt", "",
     [](Site& s) {
         s.http.AddFile("/install/files/bad", "bytes");
         // Differs from the row before in that sub does not exist either, so the program has to
         // create a folder below something that is a file. The text has to be the same.
         ScratchFolder::Write(s.dest / "out", "a file");
     },
     "out/sub/bad.txt", "a file stands where a folder should go"},
    {"a folder that a read-only file system cannot take", "files/bad", "out\\sub\\bad.txt", "",
     [](Site& s) {
         s.http.AddFile("/install/files/bad", "bytes");
         fs::create_directory(s.dest / "out");
         // The mount point has to exist first. A read-only mount stops root as well, whereas
         // permission bits would not, and root is who can mount it. Creating out/sub is then what
         // fails.
         s.tmpfs.Mount(s.dest / "out", MS_RDONLY, "size=64k");
     },
     "out/sub/bad.txt", "a folder on the local path could not be created: the file system is read-only"},
    {"an empty remote name", "", "bad.txt", "", [](Site&) {}, "bad.txt", "the remote name is empty"},
    {"manifest not found", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/cd.txt", Fault::Status(404)); }, "",
     "the server answered 404 Not Found"},
    {"a manifest larger than the temporary folder takes", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.AddGeneratedFile("/install/cd.txt", kMaxTempFileBytes + 1); }, "",
     "the manifest is larger than 256 MiB"},
    {"a manifest line longer than a line may be", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.AddFile("/install/cd.txt", "Good;files/good.txt;good.txt\n" + kLongLine + "\n"); }, "",
     "the manifest has a line longer than 1,048,576 characters"},
    {"more manifest entries than a manifest may hold", "files/bad", "bad.txt", "",
     [](Site& s) {
         // One entry over the limit. Each line is 29 bytes, so 500,001 of them come to about 14.5
         // MB, far below the 256 MiB limit on size, and the count is what stops the manifest.
         s.http.AddFile("/install/cd.txt", Lines("Good;files/good.txt;good.txt\n", CRecordBudget::kMaxRecords + 1));
     },
     "", "the manifest has more than 500,000 entries"},
};

// Gives each row its own server and scratch folder, with a catalogue that names cd.txt and one
// good file already in place. A row therefore has to spoil one thing only.
class ConsoleFailureTest : public ::testing::TestWithParam<FailureRow> {
protected:
    ConsoleFailureTest() : m_scratch("console-failure")
    {
        m_dest = m_scratch.Path("dest");
        fs::create_directories(m_dest);
        // Lies beside the destination, not in it, so that a file found there has escaped.
        fs::create_directories(m_scratch.Path("elsewhere"));
        m_http.AddFile("/install/ProductList.txt", "Tessaline;pic.bmp;cd.txt;prod.txt\r\n");
        m_http.AddFile("/install/files/good.txt", "good");
    }

    // Declared first, so it is constructed before the server and destroyed after it.
    ScratchFolder m_scratch;
    TestHttpServer m_http;
    fs::path m_dest;
};

TEST_P(ConsoleFailureTest, TheWindowsTextsThenOneLineThatSaysWhy)
{
    const FailureRow& row = GetParam();
    // For the digest row the second line reads Bad;files/bad;bad.txt;sha256: and the digits. The
    // good entry comes first, so the failing one is met after a file that can be fetched.
    m_http.AddFile("/install/cd.txt",
                   "Good;files/good.txt;good.txt\r\nBad;" + row.remote + ";" + row.local + row.fields + "\r\n");
    // The destination exists by now, which the rows that put a link, a file or a folder into it
    // rely on.
    Site site{m_http, m_dest, m_scratch.Path("elsewhere"), {}};
    row.serve(site);
    // Checked before the program runs, since without the mount the row's fault is not there and
    // the expected text would not come.
    if (!site.tmpfs.Error().empty())
        GTEST_SKIP() << site.tmpfs.Error();

    const ProgramResult result = RunDownload("http://" + m_http.HostPort(), m_dest);
    EXPECT_EQ(result.status, 1);

    // A failed manifest is named by its own name and its place in the temporary folder, a failed
    // entry by its manifest name and its place in the destination. The local path sub\bad.txt is
    // expected as sub/bad.txt, because the window's text shows separators as slashes.
    const std::string window = row.shown.empty()
                                   ? "Error downloading file!\ncd.txt\n" + (m_scratch.Path("tmp") /
                                     ("brevant-" + std::to_string(geteuid())) / "cd.txt").string()
                                   : "Error downloading file!\nBad\n" + m_dest.string() + "/" + row.shown;
    // Comparing the whole text is what proves that only one line follows the window's.
    EXPECT_EQ(result.err, window + "\nbrevant: " + row.reason + "\n");
    // Holds for each row, though only the row with the link gives the program a way in.
    EXPECT_TRUE(fs::is_empty(m_scratch.Path("elsewhere")));
    // An empty remote name joined to the base path would ask for /install/ itself; this catches a
    // request sent before the name was refused.
    for (const std::string& path : m_http.RequestedPaths())
        EXPECT_NE(path, "/install/") << "the server's base path is no file";
}

// gtest accepts only letters, digits and underscores in a parameter name. The rows are named in
// plain words with spaces, hence RowName.
INSTANTIATE_TEST_SUITE_P(Causes, ConsoleFailureTest, ::testing::ValuesIn(kFailureRows),
                         [](const auto& info) { return RowName(info.param.name); });

// A catalogue that gives no product: the window's one text, then why.
struct CatalogueRow {
    // One way for the catalogue to yield no product. The callback returns the address because one
    // row must point the program away from the test server.
    const char* name;
    // Serves the catalogue, or takes the server away; the --server to use.
    std::function<std::string(TestHttpServer&, Tmpfs&, const fs::path& temp)> serve;
    std::string reason;
};

void PrintTo(const CatalogueRow& row, std::ostream* os) { *os << row.name; }

// Returns host and port without a scheme, which the program accepts for plain http.
std::string Served(TestHttpServer& http, std::string catalogue)
{
    http.AddFile("/install/ProductList.txt", std::move(catalogue));
    return http.HostPort();
}

// These faults all strike before any manifest is asked for, so the server needs to offer nothing
// but the catalogue.
const CatalogueRow kCatalogueRows[] = {
    {"refused connection", [](TestHttpServer&, Tmpfs&, const fs::path&) { return "127.0.0.1:" + std::to_string(ClosedPort()); },
     "the catalogue could not be fetched: the server refused the connection"},
    {"not found",
     [](TestHttpServer& http, Tmpfs&, const fs::path&) {
         http.SetFault("/install/ProductList.txt", Fault::Status(404));
         return http.HostPort();
     },
     "the catalogue could not be fetched: the server answered 404 Not Found"},
    {"no product of the family",
     [](TestHttpServer& http, Tmpfs&, const fs::path&) {
         // None of the three lines may count: the first is no product entry, the second has a
         // longer name and the third differs only in case. The family name has to match exactly.
         return Served(http, "# products\nTessaline Pro;pic.bmp;cd.txt;prod.txt\ntessaline;pic.bmp;cd.txt;prod.txt\n");
     },
     "the catalogue lists no product of the family 'Tessaline'"},
    {"larger than the temporary folder takes",
     [](TestHttpServer& http, Tmpfs&, const fs::path&) {
         // A single byte over the limit is enough.
         http.AddGeneratedFile("/install/ProductList.txt", kMaxTempFileBytes + 1);
         return http.HostPort();
     },
     "the catalogue is larger than 256 MiB"},
    {"a line longer than a line may be",
     [](TestHttpServer& http, Tmpfs&, const fs::path&) {
         // The first line is a usable product, yet the overlong second line has to fail the
         // catalogue as a whole.
         return Served(http, "Tessaline;pic.bmp;cd.txt;prod.txt\n" + kLongLine + "\n");
     },
     "the catalogue has a line longer than 1,048,576 characters"},
    {"more lines than a catalogue may have",
     [](TestHttpServer& http, Tmpfs&, const fs::path&) {
         // The product line and kMaxLines empty ones make one line too many, 10,000,001, so empty
         // lines count as well.
         return Served(http, "Tessaline;pic.bmp;cd.txt;prod.txt\n" + std::string(CDataLineReader::kMaxLines, '\n'));
     },
     "the catalogue has more than 10,000,000 lines"},
    {"a full temporary folder",
     [](TestHttpServer& http, Tmpfs& tmpfs, const fs::path& temp) {
         // The mount has to come before the filler, which must use up the 8 KiB of the new file
         // system: 8192 bytes fill it exactly. If mounting fails, the filler goes to the plain
         // folder and the test skips the row.
         tmpfs.Mount(temp, 0, "size=8k");
         ScratchFolder::Write(temp / "filler", std::string(8192, 'f'));
         // The long second line makes the catalogue over 100,000 bytes, which cannot fit in the
         // filled folder. It is still within the limits on size and line length, so only the full
         // disk can be the cause.
         return Served(http, "Tessaline;pic.bmp;cd.txt;prod.txt\n" + std::string(100000, '#') + "\n");
     },
     "the catalogue could not be fetched: the disk is full or over quota"},
};

class ConsoleCatalogueTest : public ::testing::TestWithParam<CatalogueRow> {
protected:
    ConsoleCatalogueTest() : m_scratch("console-catalogue") { fs::create_directories(m_scratch.Path("dest")); }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
};

TEST_P(ConsoleCatalogueTest, NoProductThenOneLineThatSaysWhy)
{
    const CatalogueRow& row = GetParam();
    // A local, so it is unmounted before the fixture's scratch folder is removed.
    Tmpfs tmpfs;
    // The temporary folder is passed in so that a row can mount over it before the program uses
    // it.
    const std::string server = row.serve(m_http, tmpfs, m_scratch.Path("tmp"));
    if (!tmpfs.Error().empty())
        GTEST_SKIP() << tmpfs.Error();

    const ProgramResult result = RunDownload(server, m_scratch.Path("dest"));
    EXPECT_EQ(result.status, 1);
    // No path and no file name are expected here, unlike in a failed manifest. The comparison is
    // of the whole text, so a second reason would fail it.
    EXPECT_EQ(result.err,
              "No product is available for download.\nbrevant: " + row.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Causes, ConsoleCatalogueTest, ::testing::ValuesIn(kCatalogueRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
