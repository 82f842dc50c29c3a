/*
 * Runs the download job against a local HTTP server and a scripted shell, and checks what reaches
 * the disk, the server and the user. The JobTest fixture ties these together: Publish puts
 * manifests and files on the server, Run calls DownloadProductFiles with a scratch folder as
 * destination, and the outcome is read from the sink's events, the folder tree and the server's
 * list of requested paths. The recording sink reads message boxes out of the script it refers to,
 * so the script has to outlive it. Several tests change process-wide settings, such as the file
 * call trace, the timing values, the working directory or the shutdown state, and put them back
 * afterwards so that the next test starts clean.
 */
#include "CProduct.h"
#include "CServerLocation.h"
#include "CatalogContext.h"
#include "DeleteRecords.h"
#include "DownloadCommands.h"
#include "DownloadProductFiles.h"
#include "FolderRootTesting.h"
#include "IDownloadProgressDlg.h"
#include "LocalFolders.h"
#include "RowName.h"
#include "ScratchFolder.h"
#include "Sha256.h"
#include "ShellScript.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "TestHttpServer.h"
#include "ProcessorMask.h"
#include "SameProcessorTesting.h"
#include "Threads.h"
#include "UrlMonTesting.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Records what the job shows, in order, with the message boxes in between.
class CRecordingSink : public IDownloadProgressDlg {
public:
    // The script is kept by reference, so it must live longer than the sink; Reset and the member
    // order in JobTest both respect that.
    explicit CRecordingSink(const CShellScript& script) : m_script(script) {}

    void ShowProgress() override { Add("show"); }
    void HideProgress() override { Add("hide"); }
    void SetStatusText(CString strText) override { Add("status " + strText.ToUtf8()); }
    // Progress is kept out of the event list because the number of reports depends on timing; a
    // count and the latest pair are enough for the tests.
    void SetProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG, LPCWSTR) override
    {
        // Progress is reported from the worker's thread while other events come from the job's, so
        // every access to the recorded state takes the lock.
        std::lock_guard lock(m_mutex);
        m_lastProgress = {ulProgress, ulProgressMax};
        ++m_progressReports;
    }

    // The display events with every message box shown so far interleaved.
    std::vector<std::string> Events()
    {
        // Works on a copy: boxes shown after the last recorded event are appended to the copy and
        // m_boxesSeen stays put. A second call therefore gives the same list, and a later Add
        // still records those boxes in their place.
        std::lock_guard lock(m_mutex);
        auto events = m_events;
        const auto boxes = m_script.MessageBoxes();
        for (std::size_t i = m_boxesSeen; i < boxes.size(); ++i)
            events.push_back("box " + boxes[i].text.ToUtf8());
        return events;
    }
    // Something the test saw happen, in order with the rest.
    void Note(const std::string& event) { Add(event); }
    int ProgressReports()
    {
        std::lock_guard lock(m_mutex);
        return m_progressReports;
    }
    std::pair<ULONG, ULONG> LastProgress()
    {
        std::lock_guard lock(m_mutex);
        return m_lastProgress;
    }

private:
    // Puts boxes and events in one order without a callback from the script. Boxes that appeared
    // since the previous event are written first, then the event itself, so a box shown between
    // "show" and "hide" lands between them.
    void Add(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        const auto boxes = m_script.MessageBoxes();
        for (; m_boxesSeen < boxes.size(); ++m_boxesSeen)
            m_events.push_back("box " + boxes[m_boxesSeen].text.ToUtf8());
        m_events.push_back(event);
    }

    const CShellScript& m_script;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    // How many of the script's boxes are already in m_events; it only grows, so no box is recorded
    // twice.
    std::size_t m_boxesSeen = 0;
    int m_progressReports = 0;
    std::pair<ULONG, ULONG> m_lastProgress{0, 0};
};

// One manifest line and the content the server gives for it. The remote name is relative to the
// base path and the local one to the destination.
struct Entry {
    std::string name;
    std::string remote;
    std::string local; // with backslashes
    std::string bytes;
};

class JobTest : public ::testing::Test {
protected:
    JobTest() : m_scratch("job")
    {
        // Creates the first script and sink, which are null until then.
        Reset();
        m_server.SetHost(CString::FromUtf8(m_http.HostPort()));
        m_server.SetBasePath(u"/install/");
        fs::create_directories(m_scratch.Path("dest"));
        m_dest = m_scratch.Path("dest");
    }

    // Writes one "name;remote;local" line per entry into cd.txt and serves each entry's bytes
    // under /install/. The product manifest always holds the same single entry, only.txt, so a
    // test can tell from the files that arrive which manifest was used.
    void Publish(const std::vector<Entry>& entries)
    {
        std::string manifest = "# manifest\r\n";
        for (const Entry& e : entries) {
            manifest += e.name + ";" + e.remote + ";" + e.local + "\r\n";
            m_http.AddFile("/install/" + e.remote, e.bytes);
        }
        m_http.AddFile("/install/cd.txt", manifest);
        m_http.AddFile("/install/prod.txt", "Only;files/only.txt;only.txt\r\n");
        m_http.AddFile("/install/files/only.txt", "only");
    }

    // Covers a file directly in the destination, files one and two folders down, and one of 300000
    // bytes. Tests rely on this order: the third entry is Program and the last is Data.
    static std::vector<Entry> FourEntries()
    {
        return {{"Read me", "files/readme.txt", "readme.txt", "read me\r\n"},
                {"Guide", "files/docs/guide.md", "docs\\guide.md", "# guide\n"},
                {"Program", "files/bin/x86/tool.bin", "bin\\x86\\tool.bin", TestHttpServer::GeneratedBytes(0, 300000)},
                {"Data", "files/data.pak", "data\\data.pak", std::string(5000, '\x01')}};
    }

    // Turns a manifest's local path into the place on disk where it should land, for example
    // "docs\guide.md" into docs/guide.md below the destination.
    fs::path Local(const std::string& backslashed) const
    {
        std::string p = backslashed;
        std::replace(p.begin(), p.end(), '\\', '/');
        return m_dest / p;
    }

    // An empty folder stands for the fixture's destination, so a job with a truly empty folder
    // cannot be run through this helper.
    void Run(bool bCDManifest = true, CString folder = CString())
    {
        DownloadProductFiles(&m_server, &m_product, folder.IsEmpty() ? ScratchFolder::Str(m_dest) : folder, m_sink.get(),
                             bCDManifest);
    }

    // A new seam and sink: one seam at a time per process.
    void Reset()
    {
        // The sink goes first because it refers to the script. The old script is then destroyed
        // before the new one is built; assigning make_unique directly would construct the second
        // while the first still existed.
        m_sink.reset();
        m_script.reset();
        m_script = std::make_unique<CShellScript>();
        m_sink = std::make_unique<CRecordingSink>(*m_script);
    }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
    CServerLocation m_server;
    // Declared before m_sink so that it is destroyed after it.
    std::unique_ptr<CShellScript> m_script;
    std::unique_ptr<CRecordingSink> m_sink;
    // The third argument is the manifest fetched when Run gets true, the fourth the one fetched
    // when it gets false.
    CProduct m_product{u"Tessaline", u"", u"cd.txt", u"prod.txt"};
    fs::path m_dest;
};

// For each file (by its status text), the job thread's mask when the file
// began (before its worker is placed) and its worker's mask when the worker
// reported progress.
class CPlacementSink : public IDownloadProgressDlg {
public:
    // Opens a slot for the next file in both vectors, so they stay the same length and share an
    // index. The worker's slot is zero until a progress report fills it.
    void SetStatusText(CString) override
    {
        std::lock_guard lock(m_mutex);
        m_job.push_back(CallingThreadProcessorMask());
        m_worker.push_back(0);
    }
    void SetProgress(ULONG, ULONG, ULONG, LPCWSTR) override
    {
        std::lock_guard lock(m_mutex);
        // A report before any status text has no slot to fill and is dropped. With several reports
        // for one file the last one stands.
        if (!m_worker.empty())
            m_worker.back() = CallingThreadProcessorMask();
    }
    // Just before the closing box, which may stay up for minutes.
    void HideProgress() override { m_atTheBox = CallingThreadProcessorMask(); }
    std::vector<DWORD_PTR> m_job, m_worker;
    DWORD_PTR m_atTheBox = 0;
    std::mutex m_mutex;
};

// The two hand-overs a file are cheapest on one processor: while files are
// short, a job's workers start on the job thread's processor; the first file
// and the file after a long one run free, and the job's thread is free again
// once the files are in, before the flush and the box.
TEST_F(JobTest, WhileItsFilesAreShortAJobKeepsItsWorkersOnItsOwnProcessor)
{
    // The process mask is the measure of "free": a thread that is not placed has exactly this
    // mask.
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    if (IsOneProcessor(process))
        GTEST_SKIP() << "one processor: nothing to choose";
    std::vector<Entry> entries;
    for (int i = 0; i < 8; ++i)
        entries.push_back({"Small " + std::to_string(i), "files/s" + std::to_string(i), "s" + std::to_string(i), "x"});
    // The four bytes match the count given to Drip below, since the size of the arrived file is
    // compared with this string's at the end.
    entries.push_back({"Slow", "files/slow", "slow", "four"});
    for (int i = 8; i < 11; ++i)
        entries.push_back({"Small " + std::to_string(i), "files/s" + std::to_string(i), "s" + std::to_string(i), "x"});
    Publish(entries);
    // Times far from what a file takes, so no load makes a small file long or
    // the slow one short, and no placement ends by the clock.
    m_http.SetFault("/install/files/slow", Fault::Drip(std::chrono::milliseconds(400), 4));
    SetSameProcessorTimesForTesting(std::chrono::milliseconds(800), std::chrono::hours(1));
    // With no minimum interval even a one-byte file gets a report through, and without one its
    // worker's slot would stay zero.
    SetProgressReportIntervalForTesting(std::chrono::milliseconds(0));
    CPlacementSink sink;
    DownloadProductFiles(&m_server, &m_product, ScratchFolder::Str(m_dest), &sink, TRUE);
    // Both settings go back before the first assertion, because a failing ASSERT leaves the test
    // at once and would carry them into later tests.
    SetProgressReportIntervalForTesting(std::chrono::milliseconds(40));
    RestoreSameProcessorTimesForTesting();

    // Fatal on a mismatch, since the loop below uses the entry's index for both of the sink's
    // vectors.
    ASSERT_EQ(sink.m_worker.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        // Of the twelve entries, index 0 is free as the first and index 9 as the one after Slow,
        // which is at 8. Slow itself is placed, because the choice is made from the file before
        // it, at 7, which was short.
        const bool free = i == 0 || entries[i - 1].name == "Slow";
        if (free) {
            EXPECT_EQ(sink.m_worker[i], process) << "runs where the scheduler puts it";
        } else {
            // A job mask is sampled when a file begins, so the trace of file i's placement on the
            // job's thread is found at i + 1. The last file has no successor to show it.
            EXPECT_TRUE(IsOneProcessor(sink.m_worker[i])) << std::hex << sink.m_worker[i];
            // The job's thread was placed there too, and is still when the next file begins.
            if (i + 1 < entries.size())
                EXPECT_EQ(sink.m_job[i + 1], sink.m_worker[i]) << "beside the job's thread";
        }
    }
    EXPECT_EQ(sink.m_atTheBox, process) << "the job's thread is free again before the box";
    EXPECT_EQ(CallingThreadProcessorMask(), process) << "and after the job";
    for (const Entry& e : entries) // the slow one drips bytes of the server's own
        EXPECT_EQ(ScratchFolder::Read(Local(e.local)).size(), e.bytes.size()) << e.name;
}

TEST_F(JobTest, EveryFileArrivesWithTheCountInTheStatusLineThenTheDisplayHidesBeforeOneCompleteBox)
{
    const auto entries = FourEntries();
    Publish(entries);
    Run();

    // The whole list is compared, so an extra status, a second box or a box before "hide" fails
    // the test as surely as a missing event.
    EXPECT_EQ(m_sink->Events(), (std::vector<std::string>{"show", "status File: 1 of 4", "status File: 2 of 4",
                                                          "status File: 3 of 4", "status File: 4 of 4", "hide",
                                                          "box Download complete"}));
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(ScratchFolder::Read(Local(e.local)), e.bytes);
    }
    EXPECT_GT(m_sink->ProgressReports(), 0);
    // The pair starts as {0, 0}, which would also compare equal; the check of the report count
    // above rules that case out.
    EXPECT_EQ(m_sink->LastProgress().first, m_sink->LastProgress().second) << "the last report is the whole file";
}

TEST_F(JobTest, TheFilesAreSyncedAfterTheLastRenameAndBeforeTheDisplayHidesAndTheBoxSaysComplete)
{
    const auto entries = FourEntries();
    Publish(entries);
    // Copied into the callback below and used both as the prefix to match and as the length to cut
    // off.
    const std::string dest = m_dest.string();
    // Only what happens beneath the destination: the manifest's own rename is not the job's file.
    SetFileCallTraceForTesting([this, dest](std::string_view call, const std::string& path) {
        // A prefix test: rfind from position 0 can match at the start only. Cutting the prefix
        // leaves paths such as "/docs/guide.md", which do not depend on where the scratch folder
        // is.
        if (path.rfind(dest, 0) == 0)
            m_sink->Note(std::string(call) + " " + path.substr(dest.size()));
    });
    Run();
    // The callback refers to this fixture, so it must be gone before the test ends.
    SetFileCallTraceForTesting(nullptr);

    // One sync is expected for all four files, carrying the first file's path. It comes after the
    // fourth rename, so no file is put in place after the flush, and before "hide", so the user is
    // not told of completion too early.
    EXPECT_EQ(m_sink->Events(),
              (std::vector<std::string>{"show", "status File: 1 of 4", "rename /readme.txt", "status File: 2 of 4",
                                        "rename /docs/guide.md", "status File: 3 of 4", "rename /bin/x86/tool.bin",
                                        "status File: 4 of 4", "rename /data/data.pak", "sync /readme.txt", "hide",
                                        "box Download complete"}));
}

TEST_F(JobTest, AFailedJobIsNotSynced)
{
    Publish(FourEntries());
    // The last entry is the one that fails, so three files are already in place when the job
    // stops, and still nothing may be synced.
    m_http.SetFault("/install/files/data.pak", Fault::Status(404));
    int syncs = 0;
    // Adds 1 for a sync and 0 for any other call, such as a rename.
    SetFileCallTraceForTesting([&syncs](std::string_view call, const std::string&) { syncs += call == "sync"; });
    Run();
    SetFileCallTraceForTesting(nullptr);
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(m_sink->Events().back(), "box Error downloading file!\nData\n" + m_dest.string() + "/data/data.pak");
}

TEST_F(JobTest, AFailureAtEntryKStopsThereWithTheFivePartMessageAndKeepsTheDisplay)
{
    const auto entries = FourEntries();
    Publish(entries);
    m_http.SetFault("/install/files/bin/x86/tool.bin", Fault::Status(404));
    Run();

    // The path as the system writes it, though the job composed it with '\'.
    const std::string localPath = m_dest.string() + "/bin/x86/tool.bin";
    // No "hide" appears: after a failure the box follows the last status directly and the display
    // stays up.
    EXPECT_EQ(m_sink->Events(), (std::vector<std::string>{"show", "status File: 1 of 4", "status File: 2 of 4",
                                                          "status File: 3 of 4",
                                                          "box Error downloading file!\nProgram\n" + localPath}));
    EXPECT_TRUE(fs::exists(Local("readme.txt")));
    EXPECT_TRUE(fs::exists(Local("docs\\guide.md")));
    EXPECT_FALSE(fs::exists(Local("bin\\x86\\tool.bin")));
    EXPECT_FALSE(fs::exists(Local("data\\data.pak")));
    // The missing file on disk does not prove that nothing was tried, so the server's own list is
    // checked as well.
    const auto requested = m_http.RequestedPaths();
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "/install/files/data.pak"), 0)
        << "entries after the failed one are not attempted";
}

TEST_F(JobTest, AManifestWithoutEntriesCompletesAtOnceAndCreatesNothing)
{
    // Publish is not used here; the manifest holds a comment line alone, so there is no entry and
    // no status line.
    m_http.AddFile("/install/cd.txt", "# nothing here\r\n");
    Run();
    EXPECT_EQ(m_sink->Events(), (std::vector<std::string>{"show", "hide", "box Download complete"}));
    EXPECT_TRUE(fs::is_empty(m_dest));
}

TEST_F(JobTest, AManifestThatNeverArrivesIsAFailureNamingItAndShowsNothingElse)
{
    struct Row {
        const char* name;
        bool cdManifest;
        const char* fault;
        const char* shownName;
    };
    // A manifest is stored in the temporary folder, not in the destination, so that is the path
    // the box names. The name is appended without a separator because the folder's text already
    // ends in one.
    const std::string stored = (GetTempFolder() + u"cd.txt").ToUtf8();
    for (const Row row : {Row{"CD manifest missing", true, "/install/cd.txt", "cd.txt"},
                          Row{"product manifest missing", false, "/install/prod.txt", "prod.txt"}}) {
        SCOPED_TRACE(row.name);
        // Each row needs an empty event list, as the sink would otherwise still hold the box of
        // the row before.
        Reset();
        Publish(FourEntries());
        m_http.SetFault(row.fault, Fault::Status(404));
        Run(row.cdManifest);
        // There is no "show" either: the display comes up only once the manifest has arrived.
        EXPECT_EQ(m_sink->Events(),
                  (std::vector<std::string>{"box Error downloading file!\n" + std::string(row.shownName) + "\n" + stored}));
        EXPECT_TRUE(fs::is_empty(m_dest));
    }
}

TEST_F(JobTest, ADestinationEndingInASeparatorStillReceivesTheFiles)
{
    Publish(FourEntries());
    // The job adds its own separator, so the composed path has two in a row here and must still
    // lead to the same files.
    Run(true, ScratchFolder::Str(m_dest) + u"\\");
    EXPECT_EQ(m_sink->Events().back(), "box Download complete");
    EXPECT_EQ(ScratchFolder::Read(Local("bin\\x86\\tool.bin")), TestHttpServer::GeneratedBytes(0, 300000));
}

TEST_F(JobTest, ALocalPathThatClimbsOutFailsThatEntryAndWritesNothingOutside)
{
    // The shown text is a slash followed by the local path with its backslashes turned into
    // slashes. So "\outside.txt" gives "//outside.txt", and a drive letter is treated as plain
    // text.
    struct Escape {
        std::string local;
        std::string shown; // after the folder
    };
    const Escape escapes[] = {{"..\\outside.txt", "/../outside.txt"},
                              {"docs\\..\\..\\outside.txt", "/docs/../../outside.txt"},
                              {"/tmp/outside.txt", "//tmp/outside.txt"},
                              {"\\outside.txt", "//outside.txt"},
                              {"C:\\outside.txt", "/C:/outside.txt"}};
    for (const auto& [escape, shown] : escapes) {
        SCOPED_TRACE(escape);
        Reset();
        // The entry before the escape shows that the job was running normally, and the one after
        // it that the job stopped there.
        Publish({{"Read me", "files/readme.txt", "readme.txt", "ok"},
                 {"Escape", "files/escape.txt", escape, "bad"},
                 {"After", "files/after.txt", "after.txt", "after"}});
        Run();
        const auto events = m_sink->Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "box Error downloading file!\nEscape\n" + m_dest.string() + shown);
        // Both climbing rows would end here: one level up from the destination, or down into docs
        // and then up twice. The next check looks one folder further up.
        EXPECT_FALSE(fs::exists(m_scratch.Path("outside.txt")));
        EXPECT_FALSE(fs::exists(m_scratch.Root().parent_path() / "outside.txt"));
        EXPECT_FALSE(fs::exists(Local("after.txt")));
        const auto requested = m_http.RequestedPaths();
        // The local path is judged before the transfer, so the server never sees a request for the
        // file.
        EXPECT_EQ(std::count(requested.begin(), requested.end(), "/install/files/escape.txt"), 0);
    }
}

// Files are always fetched below the base path: a remote name whose dot
// levels climb above it fails that entry before any request is made.
TEST_F(JobTest, ARemoteNameThatClimbsAboveTheBasePathFailsThatEntryAndIsNotRequested)
{
    for (const std::string remote : {"../secret.txt", "files/../../secret.txt"}) {
        SCOPED_TRACE(remote);
        Reset();
        // The file exists outside the base path, so a request for it could succeed. From
        // /install/, "files/../../secret.txt" goes down one level and up two, which is
        // /secret.txt, the same place as the shorter row.
        m_http.AddFile("/secret.txt", "not for the job");
        Publish({{"Read me", "files/readme.txt", "readme.txt", "ok"},
                 {"Escape", remote, "escape.txt", "bad"},
                 {"After", "files/after.txt", "after.txt", "after"}});
        Run();
        const auto events = m_sink->Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "box Error downloading file!\nEscape\n" + m_dest.string() + "/escape.txt");
        EXPECT_FALSE(fs::exists(Local("escape.txt")));
        EXPECT_FALSE(fs::exists(Local("after.txt")));
        const auto requested = m_http.RequestedPaths();
        EXPECT_EQ(std::count(requested.begin(), requested.end(), "/secret.txt"), 0);
    }
}

TEST_F(JobTest, WithoutASinkNothingIsDisplayedButBothBoxesStillAppear)
{
    Publish(FourEntries());
    // With no sink the outcome can be seen in the script's boxes alone, so those are read directly
    // instead of through Events.
    DownloadProductFiles(&m_server, &m_product, ScratchFolder::Str(m_dest), nullptr, false);
    const auto boxes = m_script->MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Download complete");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_EQ(ScratchFolder::Read(Local("only.txt")), "only") << "the product manifest's entries";
}

// An entry's digest field: a file of other bytes fails like a failed
// transfer and leaves the older file of that name as it was; a malformed
// field is ignored. With the dialog as sink and without one.
TEST_F(JobTest, AFileThatDiffersFromItsEntrysDigestFailsAndKeepsTheOlderFile)
{
    const std::string bytes = TestHttpServer::GeneratedBytes(0, 70000);
    std::string changed = bytes;
    // Flips a single bit. With the size unchanged, a comparison of lengths could not notice it and
    // the digest has to.
    changed[35000] ^= 0x20; // same size, one byte
    const auto hex = [](const std::string& b) {
        CSha256 hash;
        hash.Update(b.data(), b.size());
        return FormatSha256Hex(hash.Final()).ToUtf8();
    };
    // The same digest in capitals, to show that the case of the digits does not matter.
    std::string upper = hex(bytes);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    struct Row {
        const char* name;
        std::string fields; // after the local path
        bool complete;
    };
    // Malformed rows carry the digest of the changed bytes, which does not fit the file: had the
    // field been used, the job would fail, so completing shows it was ignored. Dropping the first
    // of 64 digits leaves 63. The fourth row shows that a malformed field does not hide a valid
    // one after it.
    const Row rows[] = {
        {"matching", ";sha256:" + hex(bytes), true},
        {"matching, upper case, after another field", ";size=70000;sha256:" + upper, true},
        {"one byte changed", ";sha256:" + hex(changed), false},
        {"one byte changed, a malformed field before", ";sha256:xyz;sha256:" + hex(changed), false},
        {"malformed: 63 digits", ";sha256:" + hex(changed).substr(1), true},
        {"malformed: no prefix", ";" + hex(changed), true},
    };
    const std::string local = m_dest.string() + "/data/data.pak";
    for (const Row& row : rows) {
        for (const bool withSink : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (withSink ? ", with the dialog" : ", without a sink"));
            Reset();
            // Clears what the previous round left, so the tree compared below comes from this
            // round alone; the older file is then written afresh.
            fs::remove_all(m_dest);
            ScratchFolder::Write(Local("data\\data.pak"), "older file");
            // Written by hand because Publish has no place for fields after the local path.
            m_http.AddFile("/install/cd.txt", "Read me;files/readme.txt;readme.txt\r\n"
                                              "Data;files/data.pak;data\\data.pak" + row.fields + "\r\n");
            m_http.AddFile("/install/files/readme.txt", "read me");
            m_http.AddFile("/install/files/data.pak", bytes);
            DownloadProductFiles(&m_server, &m_product, ScratchFolder::Str(m_dest), withSink ? m_sink.get() : nullptr,
                                 true);

            const auto boxes = m_script->MessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.ToUtf8(),
                      row.complete ? "Download complete" : "Error downloading file!\nData\n" + local);
            // Compared inside EXPECT_TRUE so that a failure does not print 70000 bytes.
            EXPECT_TRUE(ScratchFolder::Read(Local("data\\data.pak")) == (row.complete ? bytes : "older file"));
            // The same tree is expected in either outcome: readme.txt comes before the failing
            // entry and has arrived, and a refused download leaves no partial file behind.
            EXPECT_EQ(ScratchFolder::ListTree(m_dest), (std::set<std::string>{"data/", "data/data.pak", "readme.txt"}))
                << "nothing half-done beside the file";
            if (withSink && row.complete)
                EXPECT_EQ(m_sink->LastProgress().first, m_sink->LastProgress().second) << "progress reaches the sink";
        }
    }
}

// Adds a context with a server but no product list, which is the state before the catalog has
// loaded. A test that needs a list stores one made with new and leaves it to TearDown.
class CommandTest : public JobTest {
protected:
    void SetUp() override
    {
        Publish(FourEntries());
        m_context.m_pServer = &m_server;
    }
    void TearDown() override
    {
        // The context holds a plain pointer, so the list a test stored is deleted here; a test
        // that stored none leaves it null.
        if (CProductList* list = m_context.m_pProductList.load())
            delete list;
    }
    CatalogContext m_context;
};

// Null and empty are different cases: no list yet gives the loading message, a list without
// products gives the other one. Both end before the folder chooser opens.
TEST_F(CommandTest, APressBeforeTheListIsPublishedOrWithNoProductTellsTheUserAndFetchesNothing)
{
    DownloadProductCD(m_context, m_sink.get());
    m_context.m_pProductList.store(new CProductList(10));
    DownloadProduct(m_context, m_sink.get());

    const auto boxes = m_script->MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, kListLoadingMessage);
    EXPECT_EQ(boxes[1].text, kNoProductMessage);
    EXPECT_TRUE(m_script->FolderChooserTitles().empty());
    EXPECT_TRUE(m_http.RequestedPaths().empty());
}

TEST_F(CommandTest, ACancelledFolderChooserRunsNoJob)
{
    auto* list = new CProductList(10);
    list->AddTail(&m_product);
    m_context.m_pProductList.store(list);
    m_script->QueueFolderCancel();
    DownloadProductCD(m_context, m_sink.get());
    EXPECT_EQ(m_script->FolderChooserTitles(),
              std::vector<CString>{CString(u"Please select a folder for storing received files :")});
    // Not even the manifest is requested, so the folder is asked for before any network traffic.
    EXPECT_TRUE(m_http.RequestedPaths().empty());
    EXPECT_TRUE(m_sink->Events().empty());
}

TEST_F(CommandTest, TheCommandsTakeTheFirstProductAndTheirOwnManifest)
{
    // Has manifest names of its own, so a request for other-cd.txt would give away that the wrong
    // product was taken.
    CProduct second(u"Tessaline", u"", u"other-cd.txt", u"other.txt");
    auto* list = new CProductList(10);
    list->AddTail(&m_product);
    list->AddTail(&second);
    m_context.m_pProductList.store(list);

    // One answer is queued for each press, as each command opens the chooser for itself.
    m_script->QueueFolder(ScratchFolder::Str(m_dest));
    DownloadProductCD(m_context, m_sink.get());
    m_script->QueueFolder(ScratchFolder::Str(m_dest));
    DownloadProduct(m_context, m_sink.get());

    const auto requested = m_http.RequestedPaths();
    EXPECT_EQ(requested.front(), "/install/cd.txt");
    EXPECT_NE(std::find(requested.begin(), requested.end(), "/install/prod.txt"), requested.end());
    EXPECT_EQ(std::find(requested.begin(), requested.end(), "/install/other-cd.txt"), requested.end());
    EXPECT_TRUE(fs::exists(Local("bin\\x86\\tool.bin")));
    EXPECT_TRUE(fs::exists(Local("only.txt")));
}

// ---------------------------------------------------------------------------
// The chosen folder, however the user named it

// The working directory for one test.
class WorkingDirectory {
public:
    // The old directory is saved in the initializer, before the body changes it. The setting
    // belongs to the whole process, so tests keep this object in a narrow block.
    explicit WorkingDirectory(const fs::path& to) : m_old(fs::current_path()) { fs::current_path(to); }
    ~WorkingDirectory() { fs::current_path(m_old); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path m_old;
};

// One way to name the destination. For instance, from dest/sub the choice "../../dest" climbs to
// the scratch folder and down again, so the messages must name dest.
struct FolderRow {
    const char* name;
    const char* cwd;    // below the scratch folder
    const char* chosen; // as the chooser gives it
    const char* named;  // the absolute folder the messages name, below the scratch folder
};

// In the last row the messages keep the link's own name: the folder is made absolute, but the link
// is not replaced by its target.
const FolderRow kFolderRows[] = {
    {"a relative folder", "", "dest", "dest"},
    {"the working directory as a dot", "dest", ".", "dest"},
    {"a relative folder with a trailing slash", "", "dest/", "dest"},
    {"a relative folder that climbs back", "dest/sub", "../../dest", "dest"},
    {"a relative folder reached through a link", "", "link", "link"},
};

// Found by googletest through the argument's namespace, so it has to stay beside the row type;
// without it a failure would print the row's raw bytes.
void PrintTo(const FolderRow& row, std::ostream* os) { *os << row.name; }

class ChosenFolderTest : public JobTest, public ::testing::WithParamInterface<FolderRow> {
protected:
    ChosenFolderTest()
    {
        fs::create_directories(m_dest / "sub");
        // A relative link target is resolved from the folder holding the link, so this leads to
        // the destination whatever the working directory is.
        fs::create_directory_symlink("dest", m_scratch.Path("link"));
        m_list = std::make_unique<CProductList>(10);
        m_list->AddTail(&m_product);
        m_context.m_pServer = &m_server;
        m_context.m_pProductList.store(m_list.get());
    }

    // Owns the list; the context has a plain copy of the pointer and does not delete it here.
    std::unique_ptr<CProductList> m_list;
    CatalogContext m_context;
};

TEST_P(ChosenFolderTest, TheWindowsJobMakesTheFolderAbsoluteBeforeAnythingElse)
{
    const FolderRow& row = GetParam();
    Publish(FourEntries());
    const std::string named = m_scratch.Path(row.named).string();
    {
        // An empty cwd column means the scratch folder itself. The block ends before the final
        // check, which needs no particular working directory.
        WorkingDirectory cwd(m_scratch.Path(row.cwd));
        m_script->QueueFolder(CString::FromUtf8(row.chosen));
        DownloadProductCD(m_context, m_sink.get());
        EXPECT_EQ(m_sink->Events().back(), "box Download complete");
        for (const Entry& e : FourEntries())
            EXPECT_EQ(ScratchFolder::Read(Local(e.local)), e.bytes) << e.name;

        // A failure names the folder as the user named it, made absolute.
        Reset();
        // The last entry fails in this second run, so the box has to compose a full path from the
        // folder as it was chosen.
        m_http.SetFault("/install/files/data.pak", Fault::Status(404));
        m_script->QueueFolder(CString::FromUtf8(row.chosen));
        DownloadProductCD(m_context, m_sink.get());
    }
    EXPECT_EQ(m_sink->Events().back(), "box Error downloading file!\nData\n" + named + "/data/data.pak");
}

// Test names may hold only letters, digits and underscores, so the row's text goes through RowName
// first. Two rows must not end up with the same name.
INSTANTIATE_TEST_SUITE_P(Rows, ChosenFolderTest, ::testing::ValuesIn(kFolderRows),
                         [](const auto& info) { return RowName(info.param.name); });

TEST_F(JobTest, ARelativeFolderThatReachesTheJobItselfIsRefusedAndNothingLandsInTheWorkingDirectory)
{
    Publish(FourEntries());
    // Taken before the job so that the fixture's own folders can be subtracted from the later
    // listing.
    const auto before = ScratchFolder::ListTree(m_scratch.Root());
    {
        WorkingDirectory cwd(m_scratch.Root());
        // Calls the job directly, past the command that would make the folder absolute. A folder
        // "dest" does exist in the working directory, so the refusal is not due to a missing one.
        Run(true, u"dest");
    }
    EXPECT_EQ(m_sink->Events().back(), "box Error downloading file!\nRead me\ndest/readme.txt");
    auto after = ScratchFolder::ListTree(m_scratch.Root());
    // The manifest arrived in the temporary folder; nothing else is new.
    std::erase_if(after, [](const std::string& entry) { return entry.rfind("tmp/", 0) == 0; });
    std::erase_if(after, [&before](const std::string& entry) { return before.count(entry) != 0; });
    EXPECT_EQ(after, std::set<std::string>{});
}

TEST_F(CommandTest, ALinkBelowARelativeFolderCannotLeadTheJobOutside)
{
    Publish({{"Read me", "files/readme.txt", "readme.txt", "ok"}, {"Inside", "files/x.txt", "sub\\x.txt", "x"}});
    const fs::path elsewhere = m_scratch.Path("elsewhere");
    fs::create_directories(elsewhere);
    fs::create_directories(m_scratch.Path("out"));
    // A link inside the chosen folder, unlike the earlier row where the chosen folder is itself a
    // link and is followed. Here the second entry would pass through it and land in "elsewhere".
    fs::create_directory_symlink(elsewhere, m_scratch.Path("out/sub"));
    auto* list = new CProductList(10);
    list->AddTail(&m_product);
    m_context.m_pProductList.store(list);
    {
        WorkingDirectory cwd(m_scratch.Root());
        m_script->QueueFolder(u"out");
        DownloadProductCD(m_context, m_sink.get());
    }
    EXPECT_EQ(m_sink->Events().back(),
              "box Error downloading file!\nInside\n" + m_scratch.Path("out").string() + "/sub/x.txt");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The entry before the link had already arrived, and a failure does not remove it.
    EXPECT_EQ(ScratchFolder::Read(m_scratch.Path("out/readme.txt")), "ok");
}

// ---------------------------------------------------------------------------
// Local paths with '/': only '\' makes folders, and dot levels change nothing

struct SeparatorRow {
    const char* name;
    const char* local;
    bool folderExists;                   // "sub" below the destination before the job
    std::optional<std::string> landsAt; // nullopt: the entry fails
    const char* shown;                   // the failure's path after the folder, as given but with '/'
};

// In the third row the backslash separates "x" from "../sub/f.txt". The entry fails because the
// slash part makes no "sub", and the tree check also demands that no "x" remains.
const SeparatorRow kSeparatorRows[] = {
    {"a slash makes no folder", "sub/f.txt", false, std::nullopt, "sub/f.txt"},
    {"a slash after a dot level makes none either", "sub/./f.txt", false, std::nullopt, "sub/./f.txt"},
    {"a slash after a level climbed back makes none", "x\\../sub/f.txt", false, std::nullopt, "x/../sub/f.txt"},
    {"a slash into an existing folder", "sub/f.txt", true, "sub/f.txt", ""},
    {"a slash and a dot level into an existing folder", "sub/./f.txt", true, "sub/f.txt", ""},
    {"a backslash makes the folder", "sub\\f.txt", false, "sub/f.txt", ""},
    {"a backslash and a dot level make the same folder", "sub\\.\\f.txt", false, "sub/f.txt", ""},
    {"a backslash before a dot level and a slash", "sub\\./f.txt", false, "sub/f.txt", ""},
};

void PrintTo(const SeparatorRow& row, std::ostream* os) { *os << row.name; }

class SeparatorTest : public JobTest, public ::testing::WithParamInterface<SeparatorRow> {};

TEST_P(SeparatorTest, DotLevelsNeverChangeWhichFoldersAreMade)
{
    const SeparatorRow& row = GetParam();
    if (row.folderExists)
        fs::create_directories(m_dest / "sub");
    Publish({{"Entry", "files/f.txt", row.local, "bytes"}});
    Run();
    // A set landsAt means the entry must succeed at that place; otherwise the box must show the
    // path with its dot levels untouched.
    if (row.landsAt) {
        EXPECT_EQ(m_sink->Events().back(), "box Download complete");
        EXPECT_EQ(ScratchFolder::Read(m_dest / *row.landsAt), "bytes");
    } else {
        EXPECT_EQ(m_sink->Events().back(), "box Error downloading file!\nEntry\n" + m_dest.string() + "/" + row.shown);
    }
    auto tree = ScratchFolder::ListTree(m_dest);
    // Listed folders end in a slash, so this prefix removes the entry for sub itself along with
    // its contents.
    std::erase_if(tree, [](const std::string& entry) { return entry.rfind("sub/", 0) == 0; });
    EXPECT_EQ(tree, std::set<std::string>{}) << "no folder or file but sub and what it holds";
}

INSTANTIATE_TEST_SUITE_P(Rows, SeparatorTest, ::testing::ValuesIn(kSeparatorRows),
                         [](const auto& info) { return RowName(info.param.name); });

// ---------------------------------------------------------------------------
// The flush

// The calling thread, and the threads it starts from now on, without the
// rights that let root read any folder: as any other user.
class WithoutReadingAnyFolder {
public:
    WithoutReadingAnyFolder()
    {
        // The kernel reads the version before anything else. Version 3 spreads the capabilities
        // over two 32-bit sets, hence the arrays of two, and the zeroed pid means the calling
        // thread.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        // If the current sets cannot be read, nothing is changed and the destructor has nothing to
        // restore.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Both bits are below 32 and so lie in the first set. Clearing them from the effective set
        // but not the permitted one is what lets the destructor raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutReadingAnyFolder()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutReadingAnyFolder(const WithoutReadingAnyFolder&) = delete;
    WithoutReadingAnyFolder& operator=(const WithoutReadingAnyFolder&) = delete;
    // Root reads every folder unless this worked.
    bool Effective() const { return m_dropped || ::geteuid() != 0; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

TEST_F(JobTest, AFolderThatCanBeWrittenButNotReadTakesTheJobToItsEnd)
{
    Publish(FourEntries());
    // Write and search rights allow creating, renaming and opening files by name, while listing
    // the folder or opening it for reading is refused.
    fs::permissions(m_dest, fs::perms::owner_write | fs::perms::owner_exec);
    int syncs = 0;
    SetFileCallTraceForTesting([&syncs](std::string_view call, const std::string&) { syncs += call == "sync"; });
    {
        // Must exist before the job starts its workers, since a new thread takes over the
        // capabilities of the thread that creates it.
        WithoutReadingAnyFolder asAnyUser;
        ASSERT_TRUE(asAnyUser.Effective());
        Run();
    }
    SetFileCallTraceForTesting(nullptr);
    // Restored so that the folder can be read again once the test is over.
    fs::permissions(m_dest, fs::perms::owner_all);
    EXPECT_EQ(m_sink->Events().back(), "box Download complete");
    // The flush still happens once, although the destination folder itself cannot be opened for
    // reading.
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(ScratchFolder::Read(Local("data\\data.pak")), std::string(5000, '\x01'));
}

TEST_F(JobTest, TheFlushRunsOnAWorkerAndAShutdownMeanwhileEndsTheJobWithoutItsBox)
{
    Publish(FourEntries());
    // DownloadProductFiles runs on the thread that calls it, so the test's thread is the job's
    // thread.
    const DWORD jobThread = GetCurrentThreadId();
    std::promise<DWORD> flushThread;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> workerDone;
    // A disk that takes its time: the flush ends only once the test lets it.
    SetFileCallTraceForTesting([&](std::string_view call, const std::string&) {
        if (call != "sync")
            return;
        // A promise can be set once, so this relies on the job making a single sync call; a second
        // would throw here.
        flushThread.set_value(GetCurrentThreadId());
        BeginShutdown();
        // Holds the worker until the test releases it, which happens after Run has returned. If
        // the job waited for its flush despite the shutdown, Run would never come back and the
        // test would hang.
        released.wait();
        workerDone.set_value();
    });
    Run();
    // Copied before the release, so the list shows what had happened while the flush was still
    // held.
    const auto events = m_sink->Events();
    release.set_value();
    // The callback uses promises that live on this stack, so the worker must be past its wait
    // before they go and before the trace is removed.
    workerDone.get_future().wait();
    SetFileCallTraceForTesting(nullptr);
    // The shutdown state is shared by the process; left set, it would affect the tests that
    // follow.
    ResetShutdownForTesting();

    EXPECT_NE(flushThread.get_future().get(), jobThread);
    // The job ended while the flush went on: neither the display hidden nor a box.
    EXPECT_EQ(events.back(), "status File: 4 of 4");
}

} // namespace
