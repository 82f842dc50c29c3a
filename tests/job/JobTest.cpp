#include "CProduct.h"
#include "CServerLocation.h"
#include "CatalogContext.h"
#include "DeleteRecords.h"
#include "DownloadCommands.h"
#include "DownloadProductFiles.h"
#include "FolderRootTesting.h"
#include "IDownloadProgressDlg.h"
#include "LocalFolders.h"
#include "ScratchFolder.h"
#include "ShellScript.h"
#include "TestHttpServer.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Records what the job shows, in order, with the message boxes in between.
class CRecordingSink : public IDownloadProgressDlg {
public:
    explicit CRecordingSink(const CShellScript& script) : m_script(script) {}

    void ShowProgress() override { Add("show"); }
    void HideProgress() override { Add("hide"); }
    void SetStatusText(CString strText) override { Add("status " + strText.ToUtf8()); }
    void SetProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG, LPCWSTR) override
    {
        std::lock_guard lock(m_mutex);
        m_lastProgress = {ulProgress, ulProgressMax};
        ++m_progressReports;
    }

    // The display events with every message box shown so far interleaved.
    std::vector<std::string> Events()
    {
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
    std::size_t m_boxesSeen = 0;
    int m_progressReports = 0;
    std::pair<ULONG, ULONG> m_lastProgress{0, 0};
};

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
        Reset();
        m_server.SetHost(CString::FromUtf8(m_http.HostPort()));
        m_server.SetBasePath(u"/install/");
        fs::create_directories(m_scratch.Path("dest"));
        m_dest = m_scratch.Path("dest");
    }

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

    static std::vector<Entry> FourEntries()
    {
        return {{"Read me", "files/readme.txt", "readme.txt", "read me\r\n"},
                {"Guide", "files/docs/guide.md", "docs\\guide.md", "# guide\n"},
                {"Program", "files/bin/x86/tool.bin", "bin\\x86\\tool.bin", TestHttpServer::GeneratedBytes(0, 300000)},
                {"Data", "files/data.pak", "data\\data.pak", std::string(5000, '\x01')}};
    }

    fs::path Local(const std::string& backslashed) const
    {
        std::string p = backslashed;
        std::replace(p.begin(), p.end(), '\\', '/');
        return m_dest / p;
    }

    void Run(bool bCDManifest = true, CString folder = CString())
    {
        DownloadProductFiles(&m_server, &m_product, folder.IsEmpty() ? ScratchFolder::Str(m_dest) : folder, m_sink.get(),
                             bCDManifest);
    }

    // A new seam and sink: one seam at a time per process.
    void Reset()
    {
        m_sink.reset();
        m_script.reset();
        m_script = std::make_unique<CShellScript>();
        m_sink = std::make_unique<CRecordingSink>(*m_script);
    }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
    CServerLocation m_server;
    std::unique_ptr<CShellScript> m_script;
    std::unique_ptr<CRecordingSink> m_sink;
    CProduct m_product{u"Tessaline", u"", u"cd.txt", u"prod.txt"};
    fs::path m_dest;
};

TEST_F(JobTest, EveryFileArrivesWithTheCountInTheStatusLineThenTheDisplayHidesBeforeOneCompleteBox)
{
    const auto entries = FourEntries();
    Publish(entries);
    Run();

    EXPECT_EQ(m_sink->Events(), (std::vector<std::string>{"show", "status File: 1 of 4", "status File: 2 of 4",
                                                          "status File: 3 of 4", "status File: 4 of 4", "hide",
                                                          "box Download complete"}));
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(ScratchFolder::Read(Local(e.local)), e.bytes);
    }
    EXPECT_GT(m_sink->ProgressReports(), 0);
    EXPECT_EQ(m_sink->LastProgress().first, m_sink->LastProgress().second) << "the last report is the whole file";
}

TEST_F(JobTest, TheFilesAreSyncedAfterTheLastRenameAndBeforeTheDisplayHidesAndTheBoxSaysComplete)
{
    const auto entries = FourEntries();
    Publish(entries);
    const std::string dest = m_dest.string();
    // Only what happens beneath the destination: the manifest's own rename is not the job's file.
    SetFileCallTraceForTesting([this, dest](std::string_view call, const std::string& path) {
        if (path.rfind(dest, 0) == 0)
            m_sink->Note(std::string(call) + " " + path.substr(dest.size()));
    });
    Run();
    SetFileCallTraceForTesting(nullptr);

    EXPECT_EQ(m_sink->Events(),
              (std::vector<std::string>{"show", "status File: 1 of 4", "rename /readme.txt", "status File: 2 of 4",
                                        "rename /docs/guide.md", "status File: 3 of 4", "rename /bin/x86/tool.bin",
                                        "status File: 4 of 4", "rename /data/data.pak", "sync ", "hide",
                                        "box Download complete"}));
}

TEST_F(JobTest, AFailedJobIsNotSynced)
{
    Publish(FourEntries());
    m_http.SetFault("/install/files/data.pak", Fault::Status(404));
    int syncs = 0;
    SetFileCallTraceForTesting([&syncs](std::string_view call, const std::string&) { syncs += call == "sync"; });
    Run();
    SetFileCallTraceForTesting(nullptr);
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(m_sink->Events().back(), "box Error downloading file!\nData\n" + m_dest.string() + "\\data\\data.pak");
}

TEST_F(JobTest, AFailureAtEntryKStopsThereWithTheFivePartMessageAndKeepsTheDisplay)
{
    const auto entries = FourEntries();
    Publish(entries);
    m_http.SetFault("/install/files/bin/x86/tool.bin", Fault::Status(404));
    Run();

    const std::string localPath = m_dest.string() + "\\bin\\x86\\tool.bin";
    EXPECT_EQ(m_sink->Events(), (std::vector<std::string>{"show", "status File: 1 of 4", "status File: 2 of 4",
                                                          "status File: 3 of 4",
                                                          "box Error downloading file!\nProgram\n" + localPath}));
    EXPECT_TRUE(fs::exists(Local("readme.txt")));
    EXPECT_TRUE(fs::exists(Local("docs\\guide.md")));
    EXPECT_FALSE(fs::exists(Local("bin\\x86\\tool.bin")));
    EXPECT_FALSE(fs::exists(Local("data\\data.pak")));
    const auto requested = m_http.RequestedPaths();
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "/install/files/data.pak"), 0)
        << "entries after the failed one are not attempted";
}

TEST_F(JobTest, AManifestWithoutEntriesCompletesAtOnceAndCreatesNothing)
{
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
    const std::string stored = (GetTempFolder() + u"cd.txt").ToUtf8();
    for (const Row row : {Row{"CD manifest missing", true, "/install/cd.txt", "cd.txt"},
                          Row{"product manifest missing", false, "/install/prod.txt", "prod.txt"}}) {
        SCOPED_TRACE(row.name);
        Reset();
        Publish(FourEntries());
        m_http.SetFault(row.fault, Fault::Status(404));
        Run(row.cdManifest);
        EXPECT_EQ(m_sink->Events(),
                  (std::vector<std::string>{"box Error downloading file!\n" + std::string(row.shownName) + "\n" + stored}));
        EXPECT_TRUE(fs::is_empty(m_dest));
    }
}

TEST_F(JobTest, ADestinationEndingInASeparatorStillReceivesTheFiles)
{
    Publish(FourEntries());
    Run(true, ScratchFolder::Str(m_dest) + u"\\");
    EXPECT_EQ(m_sink->Events().back(), "box Download complete");
    EXPECT_EQ(ScratchFolder::Read(Local("bin\\x86\\tool.bin")), TestHttpServer::GeneratedBytes(0, 300000));
}

TEST_F(JobTest, ALocalPathThatClimbsOutFailsThatEntryAndWritesNothingOutside)
{
    const std::vector<std::string> escapes = {"..\\outside.txt", "docs\\..\\..\\outside.txt", "/tmp/outside.txt",
                                              "\\outside.txt", "C:\\outside.txt"};
    for (const std::string& escape : escapes) {
        SCOPED_TRACE(escape);
        Reset();
        Publish({{"Read me", "files/readme.txt", "readme.txt", "ok"},
                 {"Escape", "files/escape.txt", escape, "bad"},
                 {"After", "files/after.txt", "after.txt", "after"}});
        Run();
        const auto events = m_sink->Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "box Error downloading file!\nEscape\n" + m_dest.string() + "\\" + escape);
        EXPECT_FALSE(fs::exists(m_scratch.Path("outside.txt")));
        EXPECT_FALSE(fs::exists(m_scratch.Root().parent_path() / "outside.txt"));
        EXPECT_FALSE(fs::exists(Local("after.txt")));
        const auto requested = m_http.RequestedPaths();
        EXPECT_EQ(std::count(requested.begin(), requested.end(), "/install/files/escape.txt"), 0);
    }
}

TEST_F(JobTest, WithoutASinkNothingIsDisplayedButBothBoxesStillAppear)
{
    Publish(FourEntries());
    DownloadProductFiles(&m_server, &m_product, ScratchFolder::Str(m_dest), nullptr, false);
    const auto boxes = m_script->MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Download complete");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_EQ(ScratchFolder::Read(Local("only.txt")), "only") << "the product manifest's entries";
}

class CommandTest : public JobTest {
protected:
    void SetUp() override
    {
        Publish(FourEntries());
        m_context.m_pServer = &m_server;
    }
    void TearDown() override
    {
        if (CProductList* list = m_context.m_pProductList.load())
            delete list;
    }
    CatalogContext m_context;
};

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
    EXPECT_TRUE(m_http.RequestedPaths().empty());
    EXPECT_TRUE(m_sink->Events().empty());
}

TEST_F(CommandTest, TheCommandsTakeTheFirstProductAndTheirOwnManifest)
{
    CProduct second(u"Tessaline", u"", u"other-cd.txt", u"other.txt");
    auto* list = new CProductList(10);
    list->AddTail(&m_product);
    list->AddTail(&second);
    m_context.m_pProductList.store(list);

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

} // namespace
