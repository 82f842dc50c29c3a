/*
 * Checks what a bind status callback is told during a download, and what its answer does to the
 * transfer. Transfers from the loopback server run with a recording callback, and ExpectWellFormed
 * holds the recorded sequence against one pattern: a begin, growing progress, an end. Further
 * tests cover failed responses, a cancel at each stage, a shutdown that stays in force, and the
 * pacing of reports. The fixture sets the report interval to zero, so reports are not held back
 * unless a test raises it. The last test needs no server and checks the scaling of 64-bit sizes to
 * 32 bits.
 */
#include "DownloadFixture.h"
#include "ProgressReports.h"
#include "RecordingCallback.h"

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Report = CRecordingCallback::Report;
using RecordingCallback = CRecordingCallback;

// BEGIN (0, max), DOWNLOADING with growing progress, END (size, size).
void ExpectWellFormed(const std::vector<Report>& reports, ULONG size, ULONG maximum, std::u16string_view url)
{
    SCOPED_TRACE("reports:\n" + Describe(reports));
    // Fatal, since front() and back() below must not be called on an empty vector.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().status, ULONG{BINDSTATUS_BEGINDOWNLOADDATA});
    EXPECT_EQ(reports.front().progress, 0u);
    EXPECT_EQ(reports.front().maximum, maximum);
    ULONG last = 0;
    // Leaves out the first and last reports. Writing i + 1 < size() avoids subtracting from an
    // unsigned size, and with two reports the loop does not run.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].status, ULONG{BINDSTATUS_DOWNLOADINGDATA});
        // Progress may repeat but must not fall.
        EXPECT_GE(reports[i].progress, last);
        EXPECT_LE(reports[i].progress, size);
        EXPECT_EQ(reports[i].maximum, maximum);
        last = reports[i].progress;
    }
    EXPECT_EQ(reports.back().status, ULONG{BINDSTATUS_ENDDOWNLOADDATA});
    EXPECT_EQ(reports.back().progress, size);
    // At the end the size is known, so it is also the maximum, even where earlier reports said 0:
    // the chunked row shows 0 up to here and then 20000.
    EXPECT_EQ(reports.back().maximum, size);
    // The text is the address the caller asked for. In the redirect row that is /f, although the
    // body comes from /b.
    for (const Report& r : reports)
        EXPECT_EQ(r.text, url);
}

using ProgressTest = DownloadFixture;

TEST_F(ProgressTest, ReportsArriveInOrderOnTheCallingThread)
{
    constexpr ULONG kSize = 3 * 1024 * 1024 + 17;
    m_server.AddGeneratedFile("/f", kSize);
    RecordingCallback callback;
    std::thread::id caller;
    const std::string url = m_server.BaseUrl() + "/f";
    const HRESULT hr = WithWatchdog([&] {
        // Taken inside the lambda, so it names the thread that really calls Download.
        caller = std::this_thread::get_id();
        return Download(url, Target(), &callback);
    });
    ASSERT_EQ(hr, S_OK);
    const auto reports = callback.Reports();
    ExpectWellFormed(reports, kSize, kSize, Wide(url).Str());
    EXPECT_GT(reports.size(), 2u) << "a body of several megabytes makes intermediate reports";
    for (const Report& r : reports)
        EXPECT_EQ(r.thread, caller);
}

// What the server sends, and the size and maximum the reports must show.
struct ShapeRow {
    const char* name;
    std::function<void(TestHttpServer&)> serve; // serves /f
    ULONG size;
    ULONG maximum;
};

void PrintTo(const ShapeRow& row, std::ostream* out) { *out << row.name; }

// A chunked reply announces no length, so its maximum stays 0 until the end. The 5 in the redirect
// row is the length of "final"; a report about the redirect's own response would break the
// expected sequence.
const ShapeRow kShapeRows[] = {
    {"UnknownSizeGivesMaximumZeroUntilTheEnd",
     [](TestHttpServer& s) { s.AddChunkedFile("/f", TestHttpServer::GeneratedBytes(0, 20000)); }, 20000, 0},
    {"EmptyBodyStillBeginsAndEnds", [](TestHttpServer& s) { s.AddFile("/f", ""); }, 0, 0},
    {"RedirectsAreNotReportedOnlyTheFinalBody",
     [](TestHttpServer& s) {
         s.SetFault("/f", Fault::Redirect("/b"));
         s.AddFile("/b", "final");
     },
     5, 5},
};

class ProgressShapeTest : public DownloadFixture, public ::testing::WithParamInterface<ShapeRow> {};

TEST_P(ProgressShapeTest, BeginsProgressesAndEnds)
{
    const ShapeRow& row = GetParam();
    row.serve(m_server);
    RecordingCallback callback;
    const std::string url = m_server.BaseUrl() + "/f";
    ASSERT_EQ(Download(url, Target(), &callback), S_OK);
    ExpectWellFormed(callback.Reports(), row.size, row.maximum, Wide(url).Str());
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProgressShapeTest, ::testing::ValuesIn(kShapeRows),
                         [](const ::testing::TestParamInfo<ShapeRow>& info) { return std::string(info.param.name); });

// The callback must not hear even a begin here, so the first report has to wait until a usable
// response has arrived. /nothing-here is not served, and /loop redirects to itself until the
// transfer gives up.
TEST_F(ProgressTest, FailedResponsesMakeNoReport)
{
    m_server.SetFault("/500", Fault::Status(500));
    m_server.SetFault("/redirect-404", Fault::Redirect("/nothing-here"));
    m_server.SetFault("/loop", Fault::Redirect("/loop"));
    for (const char* path : {"/nothing-here", "/500", "/redirect-404", "/loop"}) {
        SCOPED_TRACE(path);
        RecordingCallback callback;
        EXPECT_TRUE(FAILED(Download(m_server.BaseUrl() + path, Target(), &callback)));
        EXPECT_TRUE(callback.Reports().empty()) << Describe(callback.Reports());
    }
}

TEST_F(ProgressTest, CallbackCancelsWithAbort)
{
    m_server.AddGeneratedFile("/f", 2 * 1024 * 1024);
    // Cancelling at the end report is the tightest case: the whole body has arrived, yet the old
    // target must remain, so the new file may take the name only once the callback has accepted
    // that report.
    for (ULONG cancelAt : {ULONG{BINDSTATUS_BEGINDOWNLOADDATA}, ULONG{BINDSTATUS_DOWNLOADINGDATA},
                           ULONG{BINDSTATUS_ENDDOWNLOADDATA}}) {
        SCOPED_TRACE(cancelAt);
        WriteFile(Target(), "old");
        RecordingCallback callback(cancelAt);
        EXPECT_EQ(WithWatchdog([&] { return Download(m_server.BaseUrl() + "/f", Target(), &callback); }), E_ABORT);
        const auto reports = callback.Reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().status, cancelAt) << "no report after the cancel";
        EXPECT_EQ(ReadFile(Target()), "old");
        EXPECT_EQ(FolderEntries(), std::set<std::string>{"file.bin"});
    }
}

TEST_F(ProgressTest, ShutdownEndsAStalledTransferAndEveryLaterOne)
{
    m_server.SetFault("/stall", Fault::Stall());
    m_server.AddFile("/f", "abc");
    // Default limits: only the abort can end this transfer within the watchdog.
    RestoreDownloadTimeoutsForTesting();
    // std::launch::async forces a thread of its own. A deferred call would not start before get(),
    // and the wait for the request would fail.
    auto stalled = std::async(std::launch::async, [&] { return Download(m_server.BaseUrl() + "/stall", Target()); });
    // Makes sure that the shutdown meets a transfer already under way, not one that has yet to
    // start.
    ASSERT_TRUE(m_server.WaitForRequest("/stall", std::chrono::seconds(30)));
    BeginShutdown();
    if (stalled.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        FAIL() << "the stalled transfer did not end after BeginShutdown";
    EXPECT_EQ(stalled.get(), E_ABORT);

    RecordingCallback callback;
    // The shutdown stays in force: this transfer begins after it and must end with E_ABORT before
    // it connects, although /f could be served. The fixture resets the state for the next test.
    EXPECT_EQ(Download(m_server.BaseUrl() + "/f", Target(), &callback), E_ABORT);
    EXPECT_EQ(m_server.RequestedPaths(), std::vector<std::string>{"/stall"}) << "no traffic after the abort";
    EXPECT_TRUE(callback.Reports().empty());
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(ProgressTest, ReportsArePacedPerCallbackAcrossTransfers)
{
    // An interval no test outlasts: only the first report of each callback
    // is due, and the end of the transfer that made it.
    SetProgressReportIntervalForTesting(std::chrono::hours(1));
    m_server.AddGeneratedFile("/big", 2 * 1024 * 1024);
    m_server.AddFile("/small", "small");
    // The interval counts per callback, not per transfer. paced reports during /big and is then
    // not due again for an hour, so /small adds nothing to its list, while other starts fresh and
    // gets a begin and an end.
    RecordingCallback paced;
    RecordingCallback other;

    ASSERT_EQ(Download(m_server.BaseUrl() + "/big", Target("1"), &paced), S_OK);
    ASSERT_EQ(Download(m_server.BaseUrl() + "/small", Target("2"), &paced), S_OK);
    ASSERT_EQ(Download(m_server.BaseUrl() + "/small", Target("3"), &other), S_OK);

    const auto reports = paced.Reports();
    ASSERT_EQ(reports.size(), 2u) << Describe(reports);
    EXPECT_EQ(reports[0].status, ULONG{BINDSTATUS_BEGINDOWNLOADDATA});
    EXPECT_EQ(reports[1].status, ULONG{BINDSTATUS_ENDDOWNLOADDATA});
    // 2 MiB shows that this end belongs to /big; /small would have ended at 5.
    EXPECT_EQ(reports[1].progress, 2u * 1024 * 1024);
    const auto others = other.Reports();
    ASSERT_EQ(others.size(), 2u) << Describe(others);
    EXPECT_EQ(others[1].progress, 5u);
}

// The rows fit one rule: both values are shifted right by the same count, the smallest that brings
// the larger one below 2^31. For 4 of 8 GiB, a shift by 2 leaves 2 GiB, still too large, so 3 is
// used, giving 512 MiB of 1 GiB. With an unknown size the progress alone sets the count: 3 GiB
// becomes 1.5 GiB of 0.
TEST(ProgressScaling, KeepsTheRatioBelowTwoToTheThirtyOne)
{
    constexpr std::uint64_t GiB = 1ull << 30;
    struct Row {
        std::uint64_t progress, maximum;
        ULONG scaledProgress, scaledMaximum;
    } rows[] = {
        {0, 0, 0, 0},
        {5, 10, 5, 10},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {GiB, 2 * GiB, GiB / 2, GiB},                 // 2^31 itself is too large
        {0, 5 * GiB, 0, 5 * GiB / 4},                 // 5 GiB: shifted by 2
        {4 * GiB, 8 * GiB, GiB / 2, GiB},             // 8 GiB: shifted by 3
        {8 * GiB - 1, 8 * GiB, GiB - 1, GiB},         // 2^33 - 1 >> 3 rounds down
        {3 * GiB, 0, 3 * GiB / 2, 0},                 // unknown size stays 0
        {1ull << 40, 1ull << 40, 1u << 30, 1u << 30}, // 1 TiB
        {~0ull, ~0ull, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.progress) + " of " + std::to_string(row.maximum));
        const auto [progress, maximum] = UrlmonScaleProgress(row.progress, row.maximum);
        EXPECT_EQ(progress, row.scaledProgress);
        EXPECT_EQ(maximum, row.scaledMaximum);
        // Below 2^31 a value also stays positive when it is read as a signed 32-bit number.
        EXPECT_LT(progress, 1u << 31);
        EXPECT_LT(maximum, 1u << 31);
    }
}

} // namespace
