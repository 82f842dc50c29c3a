// Why a file failed, through the real program without a window: after the
// window's three texts, exactly one more line on standard error names the
// cause, for each cause a download meets against the loopback server.
#include "BuildPaths.h"
#include "ChildProgram.h"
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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A loopback port nobody listens on: bound by the system, then let go.
int ClosedPort()
{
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

struct Site {
    TestHttpServer& http;
    fs::path dest;
    fs::path elsewhere; // outside the folder; dest/out leads here
};

struct FailureRow {
    const char* name;
    std::string remote; // of the failing entry "Bad", below the base path
    std::string local;  // as the manifest gives it
    std::string fields; // after the local path
    std::function<void(Site&)> serve;
    std::string shown;  // the window's path, below the folder ("" : the manifest failed)
    std::string reason; // the extra line, without its "brevant: "
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

const std::string kZeroDigest = ";sha256:" + std::string(64, '0');

const FailureRow kFailureRows[] = {
    {"not found", "files/bad", "bad.txt", "", [](Site& s) { s.http.SetFault("/install/files/bad", Fault::Status(404)); },
     "bad.txt", "the server answered 404 Not Found"},
    {"forbidden", "files/bad", "bad.txt", "", [](Site& s) { s.http.SetFault("/install/files/bad", Fault::Status(403)); },
     "bad.txt", "the server answered 403 Forbidden"},
    {"server error", "files/bad", "sub\\bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/files/bad", Fault::Status(500)); }, "sub/bad.txt",
     "the server answered 500 Internal Server Error"},
    {"body cut short", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/files/bad", Fault::ShortBody(10000, 5000)); }, "bad.txt",
     "the server's reply was cut short, reset or malformed"},
    {"connection reset mid-body", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/files/bad", Fault::ResetMidBody(10000, 3000)); }, "bad.txt",
     "the server's reply was cut short, reset or malformed"},
    {"refused connection after a redirect", "files/bad", "bad.txt", "",
     [](Site& s) {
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
         fs::create_directory_symlink(s.elsewhere, s.dest / "out");
     },
     "out/bad.txt", "access denied: the folder is not writable, or a link in the path leads out of it"},
    {"a folder that a slash does not make", "files/bad", "new/bad.txt", "",
     [](Site& s) { s.http.AddFile("/install/files/bad", "bytes"); }, "new/bad.txt",
     "a folder on the local path is missing, or a name in it is too long"},
    {"a local path that names a folder", "files/bad", "sub\\", "",
     [](Site& s) { s.http.AddFile("/install/files/bad", "bytes"); }, "sub/",
     "the local path names no file: it is empty, or ends with a separator or a dot level"},
    {"manifest not found", "files/bad", "bad.txt", "",
     [](Site& s) { s.http.SetFault("/install/cd.txt", Fault::Status(404)); }, "",
     "the server answered 404 Not Found"},
};

class ConsoleFailureTest : public ::testing::TestWithParam<FailureRow> {
protected:
    ConsoleFailureTest() : m_scratch("console-failure")
    {
        m_dest = m_scratch.Path("dest");
        fs::create_directories(m_dest);
        fs::create_directories(m_scratch.Path("elsewhere"));
        m_http.AddFile("/install/ProductList.txt", "Tessaline;pic.bmp;cd.txt;prod.txt\r\n");
        m_http.AddFile("/install/files/good.txt", "good");
    }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
    fs::path m_dest;
};

TEST_P(ConsoleFailureTest, TheWindowsTextsThenOneLineThatSaysWhy)
{
    const FailureRow& row = GetParam();
    m_http.AddFile("/install/cd.txt",
                   "Good;files/good.txt;good.txt\r\nBad;" + row.remote + ";" + row.local + row.fields + "\r\n");
    Site site{m_http, m_dest, m_scratch.Path("elsewhere")};
    row.serve(site);

    const ProgramResult result = RunToEnd(
        {.args = {"--server", "http://" + m_http.HostPort(), "--download", "cd", "--to", m_dest.string()},
         .setEnv = {kNoLeakCheck}},
        60s);
    EXPECT_EQ(result.status, 1);

    const std::string window = row.shown.empty()
                                   ? "Error downloading file!\ncd.txt\n" + (m_scratch.Path("tmp") /
                                     ("brevant-" + std::to_string(geteuid())) / "cd.txt").string()
                                   : "Error downloading file!\nBad\n" + m_dest.string() + "/" + row.shown;
    EXPECT_EQ(result.err, window + "\nbrevant: " + row.reason + "\n");
    EXPECT_TRUE(fs::is_empty(m_scratch.Path("elsewhere")));
}

INSTANTIATE_TEST_SUITE_P(Causes, ConsoleFailureTest, ::testing::ValuesIn(kFailureRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
