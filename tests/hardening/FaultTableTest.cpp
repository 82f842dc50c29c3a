// The whole job under faults, with the main dialog as its sink: for each row
// the server or the local side misbehaves on entry k of n, and the outcome
// must be one plain failure message for entry k, files 1..k-1 intact, no
// partial or temporary file anywhere, an older good copy of entry k's file
// untouched, and a dialog that kept servicing its events.
#include "CProduct.h"
#include "CServerLocation.h"
#include "DownloadProductFiles.h"
#include "HardeningSupport.h"
#include "ScratchFolder.h"
#include "ShellScript.h"
#include "TestHttpServer.h"
#include "UrlMonTesting.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using namespace hardening;

struct Entry {
    std::string name;
    std::string remote;
    std::string local; // with backslashes
    std::string bytes;
};

constexpr std::size_t kFailing = 3; // entry k, counted from 1
constexpr const char* kOldCopy = "an older good copy\n";

std::vector<Entry> Entries()
{
    return {{"Read me", "files/readme.txt", "readme.txt", "read me\r\n"},
            {"Guide", "files/docs/guide.md", "docs\\guide.md", "# guide\n"},
            {"Program", "files/bin/x86/tool.bin", "bin\\x86\\tool.bin", TestHttpServer::GeneratedBytes(0, 300000)},
            {"Data", "files/data.pak", "data\\data.pak", std::string(5000, '\x01')}};
}

// What one row sets up; all paths below the row's own folder.
struct RowSetup {
    TestHttpServer& http;
    fs::path dest;
    std::string failingRemote; // server path of entry k
    fs::path failingFile;      // where entry k's file goes
    CWatchedDlg& dlg;
    std::unique_ptr<TmpfsMount> mount;
    std::optional<std::string> skip;
    // A file of the row's own that must be left exactly as it was.
    std::optional<std::pair<fs::path, std::string>> keep;
};

struct FaultRow {
    const char* name; // the row's test name

    std::function<void(RowSetup&)> arrange;
    std::string failingLocal = "bin\\x86\\tool.bin";
    bool slow = false;    // runs into the lowered low-speed limit
    bool oldCopy = true;  // an older good copy of entry k's file is there before the job
};

void ServerFault(RowSetup& s, Fault fault) { s.http.SetFault("/install/" + s.failingRemote, std::move(fault)); }

std::string LongComponentPath() { return "bin\\" + std::string(300, 'n') + ".bin"; }
std::string LongWholePath()
{
    std::string path;
    for (int i = 0; i < 24; ++i)
        path += std::string(200, static_cast<char>('a' + i)) + "\\";
    return path + "tool.bin";
}

const FaultRow kRows[] = {
    {"Status404", [](RowSetup& s) { ServerFault(s, Fault::Status(404)); }},
    {"Status500", [](RowSetup& s) { ServerFault(s, Fault::Status(500)); }},
    {"Status401", [](RowSetup& s) { ServerFault(s, Fault::Status(401)); }},
    {"EmptyReply", [](RowSetup& s) { ServerFault(s, Fault::EmptyReply()); }},
    {"ResetMidBody", [](RowSetup& s) { ServerFault(s, Fault::ResetMidBody(300000, 120000)); }},
    {"BodyShorterThanDeclared", [](RowSetup& s) { ServerFault(s, Fault::ShortBody(300000, 1000)); }},
    {"BrokenChunkedBody", [](RowSetup& s) { ServerFault(s, Fault::BrokenChunks()); }},
    {"StalledServer", [](RowSetup& s) { ServerFault(s, Fault::Stall(300000)); }, "bin\\x86\\tool.bin", true},
    {"SlowDrip", [](RowSetup& s) { ServerFault(s, Fault::Drip(std::chrono::milliseconds(50), 300000)); },
     "bin\\x86\\tool.bin", true},
    {"RedirectLoop", [](RowSetup& s) { ServerFault(s, Fault::Redirect("/install/" + s.failingRemote)); }},
    {"RedirectToFile", [](RowSetup& s) { ServerFault(s, Fault::Redirect("file:///etc/hostname")); }},
    {"RedirectToFtp", [](RowSetup& s) { ServerFault(s, Fault::Redirect("ftp://127.0.0.1:1/tool.bin")); }},
    {"ServerGoneBetweenTwoFiles",
     [](RowSetup& s) {
         s.dlg.m_onStatus = [&http = s.http](const CString& status) {
             if (status == CString(u"File: 3 of 4"))
                 http.Stop();
         };
     }},
    {"ReadOnlyDestinationFolder",
     [](RowSetup& s) {
         const fs::path folder = s.failingFile.parent_path();
         if (::geteuid() != 0) {
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
             return;
         }
         // Root writes through permission bits: a read-only file system then.
         s.mount = std::make_unique<TmpfsMount>(folder, "size=256k");
         if (!s.mount->Mounted()) {
             s.skip = "a read-only folder for root needs a tmpfs: " + s.mount->Error();
             return;
         }
         ScratchFolder::Write(s.failingFile, kOldCopy);
         if (!s.mount->RemountReadOnly("size=256k"))
             s.skip = "remounting the tmpfs read-only failed";
     }},
    {"AFileWhereAFolderMustBeCreated",
     [](RowSetup& s) {
         fs::remove_all(s.dest / "bin");
         ScratchFolder::Write(s.dest / "bin", "not a folder");
         s.keep = std::make_pair(s.dest / "bin", std::string("not a folder"));
     },
     "bin\\x86\\tool.bin", false, false},
    {"AFileNameLongerThanTheSystemAllows", [](RowSetup&) {}, LongComponentPath(), false, false},
    {"APathLongerThanTheSystemAllows", [](RowSetup&) {}, LongWholePath(), false, false},
    {"FullDisk",
     [](RowSetup& s) {
         s.mount = std::make_unique<TmpfsMount>(s.failingFile.parent_path(), "size=64k");
         if (!s.mount->Mounted()) {
             s.skip = "a full disk needs a small tmpfs: " + s.mount->Error();
             return;
         }
         ScratchFolder::Write(s.failingFile, kOldCopy);
     }},
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

fs::path LocalFile(const fs::path& dest, std::string backslashed)
{
    std::replace(backslashed.begin(), backslashed.end(), '\\', '/');
    return dest / backslashed;
}

class FaultTableTest : public ::testing::TestWithParam<FaultRow> {
protected:
    FaultTableTest() : m_scratch("faults") {}
    ~FaultTableTest() override
    {
        RestoreDownloadTimeoutsForTesting();
        ResetShutdownForTesting();
    }

    ScratchFolder m_scratch;
    CTestApp m_app;
};

TEST_P(FaultTableTest, FailsThatEntryPlainlyAndLeavesEverythingElseWhole)
{
    const FaultRow& row = GetParam();
    CatalogLeftovers leftovers;
    CWatchedDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        auto entries = Entries();
        entries[kFailing - 1].local = row.failingLocal;
        const fs::path dest = m_scratch.Path("dest");

        TestHttpServer http;
        CShellScript script;
        std::string manifest = "# files\r\n";
        for (const Entry& e : entries) {
            manifest += e.name + ";" + e.remote + ";" + e.local + "\r\n";
            http.AddFile("/install/" + e.remote, e.bytes);
        }
        http.AddFile("/install/cd.txt", manifest);
        CServerLocation server;
        server.SetHost(CString::FromUtf8(http.HostPort()));
        server.SetBasePath(u"/install/");
        CProduct product(u"Tessaline", u"", u"cd.txt", u"prod.txt");

        const Entry& failing = entries[kFailing - 1];
        RowSetup setup{http, dest, failing.remote, LocalFile(dest, failing.local), dlg, nullptr, std::nullopt, std::nullopt};
        fs::create_directories(dest);
        if (row.oldCopy)
            ScratchFolder::Write(setup.failingFile, kOldCopy);
        row.arrange(setup);
        if (setup.skip)
            GTEST_SKIP() << *setup.skip;
        if (row.slow)
            SetDownloadTimeoutsForTesting(5, 1000, 1);

        // Ticks of a timer of the dialog's thread while entry k's transfer hangs.
        int ticksDuringEntryK = 0;
        bool inEntryK = false;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticksDuringEntryK += inEntryK; });
        ticker.start(10);
        auto onStatus = dlg.m_onStatus;
        dlg.m_onStatus = [&, onStatus](const CString& status) {
            inEntryK = status == CString(u"File: 3 of 4");
            if (onStatus)
                onStatus(status);
        };
        {
            TransferWatchdog watchdog(std::chrono::seconds(60));
            DownloadProductFiles(&server, &product, ScratchFolder::Str(dest), &dlg, true);
        }
        inEntryK = false;
        ticker.stop();
        dlg.m_onStatus = nullptr;
        RestoreDownloadTimeoutsForTesting();

        // One plain message naming entry k and its full local path, with the system's separator.
        const auto boxes = script.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.ToUtf8(),
                  "Error downloading file!\n" + failing.name + "\n" + LocalFile(dest, failing.local).string());
        // The display stays shown on the failed file.
        EXPECT_EQ(dlg.m_status.GetWindowText(), u"File: 3 of 4");
        EXPECT_TRUE(dlg.m_progress.IsWindowVisible());
        if (row.slow) {
            EXPECT_GT(ticksDuringEntryK, 0) << "the dialog's thread kept servicing events while it waited";
        }

        // Files before k intact, k untouched or absent, nothing after k attempted.
        std::set<std::string> expected;
        for (std::size_t i = 0; i + 1 < kFailing; ++i) {
            EXPECT_EQ(ScratchFolder::Read(LocalFile(dest, entries[i].local)), entries[i].bytes) << entries[i].name;
            expected.insert(LocalFile(fs::path(), entries[i].local).generic_string());
        }
        if (row.oldCopy) {
            EXPECT_EQ(ScratchFolder::Read(setup.failingFile), kOldCopy) << "the older copy is unchanged";
            expected.insert(fs::relative(setup.failingFile, dest).generic_string());
        }
        if (setup.keep) {
            EXPECT_EQ(ScratchFolder::Read(setup.keep->first), setup.keep->second);
            expected.insert(fs::relative(setup.keep->first, dest).generic_string());
        }
        const auto requested = http.RequestedPaths();
        EXPECT_EQ(std::count(requested.begin(), requested.end(), "/install/" + entries[kFailing].remote), 0);

        // Exactly those files below the destination: no partial one, no temporary one.
        EXPECT_EQ(FilesBelow(dest), expected);
        setup.mount.reset();
        for (const std::string& file : FilesBelow(m_scratch.Root()))
            EXPECT_FALSE(IsTransferLeftover(file)) << file;
        std::error_code cleanup;
        if (row.oldCopy)
            fs::permissions(setup.failingFile.parent_path(), fs::perms::owner_all, cleanup);
    });
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTableTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

} // namespace
