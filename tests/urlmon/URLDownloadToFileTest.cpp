/*
 * Runs URLDownloadToFileW against a loopback server and checks three things together: the returned
 * HRESULT, the bytes of the target, and what is left in the target folder. Tables pair a server
 * behaviour with the expected end, and one test body per table sets up the server, downloads under
 * a watchdog and compares. Other tests cover the two ways of writing a partial file, arguments and
 * paths refused before any request, a large body, the sharing of a connection between threads, and
 * redirects that start on https. The fixture's short limits keep a stalled transfer from holding
 * up the run.
 */
#include "DownloadFixture.h"
#include "Handles.h"
#include "LayerThread.h"
#include "RowName.h"
#include "TestCertificates.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <thread>

namespace {

using namespace std::string_literals;

const std::string kOld = "old contents of the target\n";

// What the loopback server does for the requested path, and what must follow.
struct ServerRow {
    const char* name;
    // Called on the running server before the download. It may set up several paths, or stop the
    // server altogether.
    std::function<void(TestHttpServer&)> serve;
    std::string path;
    HRESULT expected;
    // Compared only when the row expects success; after a failure the target must hold kOld
    // instead. The default lets failure rows leave it out.
    std::string body = {}; // the file after a success
    // Lowered limits for rows that stall on purpose: {lowSpeedBytes, seconds}.
    long lowSpeedBytes = 1;
    // The defaults repeat the limits set by the fixture, 1 byte a second over 10 seconds. The
    // stalling rows ask for 100 bytes a second over 1 second, and a drip of one byte every 200 ms
    // brings about 5.
    long lowSpeedSeconds = 10;
};

void PrintTo(const ServerRow& row, std::ostream* out) { *out << row.name; }

std::string Text(std::size_t n) { return TestHttpServer::GeneratedBytes(0, n); }

// The lambdas run long after this function has returned, so those that use body capture it by
// value; a reference would dangle.
std::vector<ServerRow> ServerRows()
{
    // The s suffix keeps the full length, so the zero byte does not cut the text short. Together
    // with the CR LF and the byte 0xff it shows that the body is stored untranslated.
    const std::string body = "first line\r\nsecond line\n\0binary\xff"s;
    // The rows tell the kinds of failure apart: 404 means the object was not found, 401 and 500
    // that its data is not available, and a reply that breaks off or cannot be parsed is a
    // download failure. A stall is a timeout, not a download failure.
    std::vector<ServerRow> rows = {
        {"good transfer, exact bytes", [=](TestHttpServer& s) { s.AddFile("/f", body); }, "/f", S_OK, body},
        {"empty body", [](TestHttpServer& s) { s.AddFile("/f", ""); }, "/f", S_OK, ""},
        {"chunked body of unknown size", [](TestHttpServer& s) { s.AddChunkedFile("/f", Text(50000)); }, "/f",
         S_OK, Text(50000)},
        {"unknown path gives 404", [](TestHttpServer&) {}, "/missing", INET_E_OBJECT_NOT_FOUND},
        {"404 from a fault", [](TestHttpServer& s) { s.SetFault("/f", Fault::Status(404)); }, "/f",
         INET_E_OBJECT_NOT_FOUND},
        {"500", [](TestHttpServer& s) { s.SetFault("/f", Fault::Status(500)); }, "/f", INET_E_DATA_NOT_AVAILABLE},
        {"401", [](TestHttpServer& s) { s.SetFault("/f", Fault::Status(401)); }, "/f", INET_E_DATA_NOT_AVAILABLE},
        {"empty reply", [](TestHttpServer& s) { s.SetFault("/f", Fault::EmptyReply()); }, "/f",
         INET_E_DOWNLOAD_FAILURE},
        {"connection reset mid-body", [](TestHttpServer& s) { s.SetFault("/f", Fault::ResetMidBody(100000, 40000)); },
         "/f", INET_E_DOWNLOAD_FAILURE},
        {"body shorter than its length", [](TestHttpServer& s) { s.SetFault("/f", Fault::ShortBody(5000, 2000)); },
         "/f", INET_E_DOWNLOAD_FAILURE},
        // libcurl takes a reply without a status line for HTTP/0.9, which it refuses.
        {"reply that is not HTTP", [](TestHttpServer& s) { s.SetFault("/f", Fault::Raw("hello world\r\n\r\n")); },
         "/f", INET_E_DOWNLOAD_FAILURE},
        {"status line without a code",
         [](TestHttpServer& s) { s.SetFault("/f", Fault::Raw("HTTP/1.1 abc\r\n\r\n")); }, "/f",
         INET_E_DOWNLOAD_FAILURE},
        {"broken chunked body", [](TestHttpServer& s) { s.SetFault("/f", Fault::BrokenChunks()); }, "/f",
         INET_E_DOWNLOAD_FAILURE},
        {"stall after headers", [](TestHttpServer& s) { s.SetFault("/f", Fault::Stall()); }, "/f",
         INET_E_CONNECTION_TIMEOUT, "", 100, 1},
        {"slow drip below the low-speed limit",
         [](TestHttpServer& s) { s.SetFault("/f", Fault::Drip(std::chrono::milliseconds(200))); }, "/f",
         INET_E_CONNECTION_TIMEOUT, "", 100, 1},
        {"redirect chain of 5",
         [=](TestHttpServer& s) {
             // /r0 to /r4 redirect and /r5 answers, so five redirects are followed, which is still
             // allowed.
             for (int i = 0; i < 5; ++i)
                 s.SetFault("/r" + std::to_string(i), Fault::Redirect("/r" + std::to_string(i + 1)));
             s.AddFile("/r5", body);
         },
         "/r0", S_OK, body},
        {"redirect chain of 6",
         [=](TestHttpServer& s) {
             // /r0 to /r5 redirect, so reaching /r6 would take a sixth redirect. The transfer
             // fails although /r6 has a body, which puts the limit at exactly five.
             for (int i = 0; i < 6; ++i)
                 s.SetFault("/r" + std::to_string(i), Fault::Redirect("/r" + std::to_string(i + 1), 301));
             s.AddFile("/r6", body);
         },
         "/r0", INET_E_REDIRECT_FAILED},
        {"redirect loop",
         [](TestHttpServer& s) {
             // Neither path ever answers with a body. The loop must end with the same code as a
             // chain that is too long.
             s.SetFault("/a", Fault::Redirect("/b", 307));
             s.SetFault("/b", Fault::Redirect("/a", 307));
         },
         "/a", INET_E_REDIRECT_FAILED},
        {"redirect to an absolute http address",
         [=](TestHttpServer& s) {
             // The address is built when the row runs, because it depends on the server that the
             // test is given.
             s.SetFault("/a", Fault::Redirect(s.BaseUrl() + "/b"));
             s.AddFile("/b", body);
         },
         "/a", S_OK, body},
        // Only a transfer that starts on https is kept from changing scheme; from
        // http an upgrade is followed (here it meets a server that speaks no TLS).
        {"redirect from http to https is followed",
         [](TestHttpServer& s) { s.SetFault("/a", Fault::Redirect("https://" + s.HostPort() + "/b")); }, "/a",
         INET_E_SECURITY_PROBLEM},
        {"redirect to file:",
         [](TestHttpServer& s) { s.SetFault("/a", Fault::Redirect("file:///etc/passwd")); }, "/a",
         INET_E_REDIRECT_FAILED},
        {"redirect to FILE: in capitals",
         [](TestHttpServer& s) { s.SetFault("/a", Fault::Redirect("FILE:///etc/passwd", 301)); }, "/a",
         INET_E_REDIRECT_FAILED},
        {"redirect to ftp:",
         [](TestHttpServer& s) { s.SetFault("/a", Fault::Redirect("ftp://" + s.HostPort() + "/b")); }, "/a",
         INET_E_REDIRECT_FAILED},
        {"redirect then 404",
         [](TestHttpServer& s) { s.SetFault("/a", Fault::Redirect("/gone")); }, "/a", INET_E_OBJECT_NOT_FOUND},
        {"302 without a target", [](TestHttpServer& s) { s.SetFault("/a", Fault::Redirect("")); }, "/a",
         INET_E_REDIRECT_FAILED},
        {"server gone", [](TestHttpServer& s) { s.Stop(); }, "/f", INET_E_CANNOT_CONNECT},
    };
    return rows;
}

class ServerRowsTest : public DownloadFixture, public ::testing::WithParamInterface<ServerRow> {};

TEST_P(ServerRowsTest, EndsAsTheRowSays)
{
    const ServerRow& row = GetParam();
    SCOPED_TRACE(row.name);
    row.serve(m_server);
    // Replaces the limits that SetUp has just set; TearDown restores the defaults after the test.
    SetDownloadTimeoutsForTesting(10, row.lowSpeedBytes, row.lowSpeedSeconds);
    // Every row starts with an old target, so a success has to replace it and a failure has to
    // leave it alone.
    WriteFile(Target(), kOld);
    const std::string url = m_server.BaseUrl() + row.path;

    const HRESULT hr = WithWatchdog([&] { return Download(url, Target()); });

    // Failure codes are negative as HRESULT; the cast to unsigned prints them in the usual
    // hexadecimal form.
    EXPECT_EQ(hr, row.expected) << std::hex << "got 0x" << static_cast<std::uint32_t>(hr);
    EXPECT_EQ(ReadFile(Target()), SUCCEEDED(row.expected) ? row.body : kOld);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"file.bin"}) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Loopback, ServerRowsTest, ::testing::ValuesIn(ServerRows()),
                         [](const auto& info) { return RowName(info.param.name); });

// The program's own low-speed rate, with only its window shortened: a server
// slower than 1 KiB/s is stalled, however steadily it trickles.
struct PaceRow {
    const char* name;
    std::function<void(TestHttpServer&)> serve;
    HRESULT expected;
};

void PrintTo(const PaceRow& row, std::ostream* out) { *out << row.name; }

class LowSpeedRateTest : public DownloadFixture, public ::testing::WithParamInterface<PaceRow> {};

TEST_P(LowSpeedRateTest, EndsAsTheRowSays)
{
    GetParam().serve(m_server);
    // At 1 KiB/s a window of 2 seconds must bring 2048 bytes. A drip of 500 bytes a second brings
    // about 1000 and the bursts of 900 about 1800, so both rows must time out.
    SetDownloadLowSpeedTimeForTesting(2);
    const HRESULT hr = WithWatchdog([&] { return Download(m_server.BaseUrl() + "/f", Target()); });
    EXPECT_EQ(hr, GetParam().expected) << std::hex << "got 0x" << static_cast<std::uint32_t>(hr);
    // No old target is planted here, so after a failure the folder must be empty.
    EXPECT_EQ(FolderEntries(), SUCCEEDED(GetParam().expected) ? std::set<std::string>{"file.bin"} : std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Pace, LowSpeedRateTest,
    ::testing::Values(PaceRow{"50 bytes a second", [](TestHttpServer& s) { s.SetFault("/f", Fault::Drip(std::chrono::milliseconds(20))); },
                              INET_E_CONNECTION_TIMEOUT},
                      PaceRow{"500 bytes a second", [](TestHttpServer& s) { s.SetFault("/f", Fault::Drip(std::chrono::milliseconds(2))); },
                              INET_E_CONNECTION_TIMEOUT},
                      // A burst now and then lifts the recent rate, never the average.
                      PaceRow{"900 bytes at once every second",
                              [](TestHttpServer& s) { s.SetFault("/f", Fault::Bursts(std::chrono::milliseconds(1000), 900)); },
                              INET_E_CONNECTION_TIMEOUT},
                      PaceRow{"a body at full speed", [](TestHttpServer& s) { s.AddGeneratedFile("/f", 8 << 20); }, S_OK}),
    [](const auto& info) { return RowName(info.param.name); });

TEST_F(DownloadFixture, NewTargetIsCreatedOnlyOnSuccess)
{
    m_server.AddFile("/f", "abc");
    // Announces 10 bytes and sends 3, so the transfer fails after part of the body has arrived,
    // when there is already something to clean up.
    m_server.SetFault("/bad", Fault::ShortBody(10, 3));
    EXPECT_EQ(Download(m_server.BaseUrl() + "/bad", Target("bad")), INET_E_DOWNLOAD_FAILURE);
    EXPECT_EQ(Download(m_server.BaseUrl() + "/f", Target("good")), S_OK);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"good"});
    EXPECT_EQ(ReadFile(Target("good")), "abc");
}

// The two ways a body is written: into an unnamed file, given its name when
// complete (where the file system has such files), and into a hidden named
// file beside the target, renamed over it (where it has not).
enum class Way { Unnamed, Named };

// Used for the names of the generated tests too, so it may hold only letters, digits and
// underscores.
const char* WayName(Way way) { return way == Way::Named ? "Named" : "Unnamed"; }

void PrintTo(Way way, std::ostream* out) { *out << WayName(way); }

// Takes the way as an argument because the classes built on it have different parameters: a plain
// Way, or a tuple with a Way in it. The switch is set before SetUp runs, and the destructor sets
// it back so that other tests do not inherit it.
class PartialFileWay : public DownloadFixture {
protected:
    explicit PartialFileWay(Way way) { UseNamedPartialFilesForTesting(way == Way::Named); }
    ~PartialFileWay() override { UseNamedPartialFilesForTesting(false); }
};

class PartialFileWayTest : public PartialFileWay, public ::testing::WithParamInterface<Way> {
protected:
    PartialFileWayTest() : PartialFileWay(GetParam()) {}
};

TEST_P(PartialFileWayTest, WhileTheBodyArrivesTheTargetIsTheOldOneAndOnlyTheNamedWayShowsAFile)
{
    // 40 bytes at one every 20 ms take about 800 ms, which leaves time to look into the folder
    // while the body is still arriving.
    m_server.SetFault("/slow", Fault::Drip(std::chrono::milliseconds(20), 40));
    WriteFile(Target(), kOld);
    // Starts as a failure, so a transfer that never stores its result cannot pass for a success.
    // It is read only after join(), which makes the thread's write visible here.
    HRESULT hr = E_FAIL;
    std::thread transfer([&] { hr = WithWatchdog([&] { return Download(m_server.BaseUrl() + "/slow", Target()); }); });
    // The file is made before the request goes out.
    const bool asked = m_server.WaitForRequest("/slow", std::chrono::seconds(10));
    const std::set<std::string> during = FolderEntries();
    const std::string targetDuring = ReadFile(Target());
    // Joined before the first ASSERT, because a fatal check returns from the test, and destroying
    // a thread that is still joinable ends the program.
    transfer.join();

    ASSERT_TRUE(asked);
    EXPECT_EQ(targetDuring, kOld);
    if (GetParam() == Way::Named) {
        // The old target and the partial file beside it.
        ASSERT_EQ(during.size(), 2u);
        // The set is sorted and '.' comes before 'f', so the first entry is the hidden file. rfind
        // with position 0 tests for a prefix; the rest of the name varies from run to run.
        EXPECT_EQ(during.begin()->rfind(".file.bin.brevant-", 0), 0u) << *during.begin();
    } else {
        EXPECT_EQ(during, std::set<std::string>{"file.bin"});
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(ReadFile(Target()), TestHttpServer::GeneratedBytes(0, 40));
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"file.bin"});
}

INSTANTIATE_TEST_SUITE_P(Ways, PartialFileWayTest, ::testing::Values(Way::Unnamed, Way::Named),
                         [](const auto& info) { return WayName(info.param); });

// How a transfer ends, over a target that exists or not: each way leaves
// exactly the target, new on success and as it was on failure.
struct EndRow {
    const char* name;
    bool targetExists;
    bool succeeds;
};

void PrintTo(const EndRow& row, std::ostream* out) { *out << row.name; }

// Two ways times four endings gives eight tests, which must all leave the folder in the state the
// row describes, whichever way wrote the body.
class PartialFileEndTest : public PartialFileWay, public ::testing::WithParamInterface<std::tuple<Way, EndRow>> {
protected:
    PartialFileEndTest() : PartialFileWay(std::get<0>(GetParam())) {}
};

TEST_P(PartialFileEndTest, LeavesOnlyTheTargetNewOrAsItWas)
{
    const EndRow& row = std::get<1>(GetParam());
    m_server.AddFile("/good", "new contents");
    // Breaks off after 40000 of 100000 bytes, so the partial file may already hold data when the
    // transfer fails.
    m_server.SetFault("/bad", Fault::ResetMidBody(100000, 40000));
    if (row.targetExists)
        WriteFile(Target(), kOld);

    const HRESULT hr = WithWatchdog([&] { return Download(m_server.BaseUrl() + (row.succeeds ? "/good" : "/bad"), Target()); });

    EXPECT_EQ(hr, row.succeeds ? S_OK : INET_E_DOWNLOAD_FAILURE);
    // The one case without a file is a failure with no old target: FailureWithoutTarget expects an
    // empty folder, while FailureOverTarget expects file.bin with kOld in it.
    const bool present = row.succeeds || row.targetExists;
    EXPECT_EQ(FolderEntries(), present ? std::set<std::string>{"file.bin"} : std::set<std::string>{});
    if (present)
        EXPECT_EQ(ReadFile(Target()), row.succeeds ? "new contents" : kOld);
}

const EndRow kEndRows[] = {
    {"NewTarget", false, true},
    {"ReplacedTarget", true, true},
    {"FailureWithoutTarget", false, false},
    {"FailureOverTarget", true, false},
};

INSTANTIATE_TEST_SUITE_P(Ways, PartialFileEndTest, ::testing::Combine(::testing::Values(Way::Unnamed, Way::Named),
                                                                      ::testing::ValuesIn(kEndRows)),
                         [](const auto& info) {
                             // Gives names such as Named_NewTarget; without the way in front, the
                             // rows of both ways would have the same names.
                             return std::string(WayName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

// Addresses that must be refused before any traffic.
TEST_F(DownloadFixture, NonHttpAddressesAreRefusedBeforeAnyTraffic)
{
    const std::string hostPort = m_server.HostPort();
    struct Row {
        std::string url;
        HRESULT expected;
    } rows[] = {
        {"ftp://" + hostPort + "/f", INET_E_UNKNOWN_PROTOCOL},
        {"file:///etc/passwd", INET_E_UNKNOWN_PROTOCOL},
        {"gopher://" + hostPort + "/f", INET_E_UNKNOWN_PROTOCOL},
        {"telnet://" + hostPort, INET_E_UNKNOWN_PROTOCOL},
        {hostPort + "/f", INET_E_INVALID_URL}, // no scheme
        {"http://", INET_E_INVALID_URL},
        {"", E_INVALIDARG},
    };
    // The path is really served, so a refusal cannot be taken for a missing file.
    m_server.AddFile("/f", "abc");
    WriteFile(Target(), kOld);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(Download(row.url, Target()), row.expected);
        EXPECT_EQ(ReadFile(Target()), kOld);
    }
    EXPECT_TRUE(m_server.RequestedPaths().empty());
    // Connections are counted as well, because one that was opened and closed without a request
    // would not appear among the requested paths.
    EXPECT_EQ(m_server.AcceptedConnections(), 0u);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"file.bin"});
}

TEST_F(DownloadFixture, CallerObjectIsRefused)
{
    // The least that makes a valid object. It lives on the stack, so its counts are constant and
    // Release deletes nothing.
    struct Caller : IUnknown {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } caller;
    m_server.AddFile("/f", "abc");
    // The address and the target are good, so the refusal can come only from the caller object.
    // The two calls after it pass no caller and leave out the address, then the target.
    EXPECT_EQ(URLDownloadToFileW(&caller, Wide(m_server.BaseUrl() + "/f"), Wide(Target()), 0, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(URLDownloadToFileW(nullptr, nullptr, Wide(Target()), 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(URLDownloadToFileW(nullptr, Wide(m_server.BaseUrl() + "/f"), nullptr, 0, nullptr), E_INVALIDARG);
    EXPECT_TRUE(m_server.RequestedPaths().empty());
}

TEST_F(DownloadFixture, LocalSideFailures)
{
    m_server.AddFile("/f", "abc");
    std::filesystem::create_directory(m_folder / "dir");
    // Serves two rows: as a file where a parent folder is expected, and as content that must
    // survive when dir itself is given as the target.
    WriteFile((m_folder / "dir" / "keep").string(), "x");

    struct Row {
        const char* name;
        std::string target;
        HRESULT expected;
        bool requested; // whether the server saw the request
    } rows[] = {
        {"folder missing", Target("missing/file.bin"), STG_E_PATHNOTFOUND, false},
        {"parent is a file", Target("dir/keep/file.bin"), E_DIRECTORY_INVALID, false},
        {"target is a folder", Target("dir"), STG_E_FILEALREADYEXISTS, false},
        {"name ends in a separator", Target("dir") + "/", E_INVALIDARG, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The server's list grows from row to row, so it is compared with its length before this
        // download. The rows all expect no growth: a fault on the local side must be found before
        // the server is asked.
        const std::size_t before = m_server.RequestedPaths().size();
        EXPECT_EQ(Download(m_server.BaseUrl() + "/f", row.target), row.expected);
        EXPECT_EQ(m_server.RequestedPaths().size() > before, row.requested);
    }
    // No row may leave anything behind, not even the missing folder of the first one.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"dir", "dir/keep"}));
}

TEST_F(DownloadFixture, BackslashPathsReachTheFileSystem)
{
    m_server.AddFile("/f", "abc");
    std::filesystem::create_directory(m_folder / "sub");
    // On Linux a backslash is an ordinary character in a file name. Passed on unchanged, this
    // would make a file called "sub\file.bin" in the target folder instead of file.bin in sub.
    std::string windowsStyle = Target("sub\\file.bin");
    EXPECT_EQ(Download(m_server.BaseUrl() + "/f", windowsStyle), S_OK);
    EXPECT_EQ(ReadFile(Target("sub/file.bin")), "abc");
}

TEST_F(DownloadFixture, LargeBodyArrivesExactly)
{
    // An odd size: the last write to the file is a partial one.
    constexpr std::uint64_t kSize = (64ull << 20) + 12345;
    m_server.AddGeneratedFile("/big", kSize);
    ASSERT_EQ(WithWatchdog([&] { return Download(m_server.BaseUrl() + "/big", Target()); }), S_OK);

    // Checked first, because the loop below reads no further than kSize and would not notice extra
    // bytes at the end.
    ASSERT_EQ(std::filesystem::file_size(Target()), kSize);
    std::ifstream in(Target(), std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (std::uint64_t offset = 0; offset < kSize; offset += chunk.size()) {
        // 64 MiB make 64 full chunks, and at offset 67,108,864 the 12,345 bytes left are fewer
        // than a chunk. The resize also shortens the loop's next step, so offset ends exactly at
        // kSize.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), kSize - offset));
        chunk.resize(n);
        ASSERT_TRUE(in.read(chunk.data(), static_cast<std::streamsize>(n))) << "short at " << offset;
        // Compared a chunk at a time; a difference names its chunk.
        ASSERT_TRUE(chunk == TestHttpServer::GeneratedBytes(offset, n)) << "differs in the chunk at " << offset;
    }
}

TEST_F(DownloadFixture, WorkersOneAfterAnotherShareOneConnection)
{
    m_server.AddFile("/a", "first");
    m_server.AddFile("/b", "second");
    HRESULT first = E_FAIL, second = E_FAIL;
    // Workers of this thread, as DownloadFile starts them.
    for (HRESULT* result : {&first, &second}) {
        const std::string name = result == &first ? "a" : "b";
        // result and name are captured by value, since both belong to one round of the loop. The
        // rest is captured by reference, which holds because the thread is waited for before the
        // round ends.
        HANDLE worker = StartLayerThread([&, result, name] { *result = Download(m_server.BaseUrl() + "/" + name, Target(name)); });
        ASSERT_NE(worker, nullptr);
        // The first transfer must be finished before the second starts, or its connection would
        // still be busy and a second one would be needed.
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
    EXPECT_EQ(first, S_OK);
    EXPECT_EQ(second, S_OK);
    EXPECT_EQ(m_server.RequestedPaths(), (std::vector<std::string>{"/a", "/b"}));
    // Two requests over one accepted connection: it must outlive the thread that opened it.
    EXPECT_EQ(m_server.AcceptedConnections(), 1u);
}

// A transfer that starts on https stays on it: a redirect to http is refused
// before any byte goes over plain http; a redirect to https is followed.
struct TlsRedirectRow {
    const char* name;
    bool toPlainHttp;
    HRESULT expected;
};

void PrintTo(const TlsRedirectRow& row, std::ostream* out) { *out << row.name; }

class TlsRedirectTest : public DownloadFixture, public ::testing::WithParamInterface<TlsRedirectRow> {};

TEST_P(TlsRedirectTest, AnHttpsTransferNeverFallsBackToHttp)
{
    const TlsRedirectRow& row = GetParam();
    // The certificate authority of the test has to be in SSL_CERT_FILE before the transfer starts.
    // The variable is removed right after it, as the environment is shared by the whole process.
    // The certificates lie inside the target folder, so this test does not compare the folder's
    // entries.
    TestCertificates certs(m_folder / "certificates");
    ::setenv("SSL_CERT_FILE", certs.Ca().c_str(), 1);
    TestHttpServer tls(certs.ForLoopback());
    m_server.AddFile("/b", "over plain http");
    tls.AddFile("/b", "over https");
    // A bare "/b" stays on the TLS server, while the full address leads to the plain one. Both
    // serve /b with different texts, so the file shows which of them answered.
    tls.SetFault("/a", Fault::Redirect(row.toPlainHttp ? m_server.BaseUrl() + "/b" : "/b"));
    const std::string target = (m_folder / "file.bin").string();
    WriteFile(target, kOld);

    const HRESULT hr = WithWatchdog([&] { return Download(tls.BaseUrl() + "/a", target); });
    ::unsetenv("SSL_CERT_FILE");

    EXPECT_EQ(hr, row.expected) << std::hex << "got 0x" << static_cast<std::uint32_t>(hr);
    EXPECT_EQ(ReadFile(target), SUCCEEDED(row.expected) ? "over https" : kOld);
    // Holds for both rows. For the refused one it shows that the redirect was turned down before
    // any request was sent, not after a reply had come.
    EXPECT_TRUE(m_server.RequestedPaths().empty()) << "nothing went over plain http";
    // Shows that the transfer did reach the TLS server, so a failed handshake cannot pass for a
    // refused redirect.
    EXPECT_EQ(tls.RequestedPaths().front(), "/a");
}

INSTANTIATE_TEST_SUITE_P(Loopback, TlsRedirectTest,
                         ::testing::Values(TlsRedirectRow{"https_to_http_is_refused", true, INET_E_REDIRECT_FAILED},
                                           TlsRedirectRow{"https_to_https_is_followed", false, S_OK}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
