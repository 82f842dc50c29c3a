// The edges of "paths stay beneath their folder" and "bounded input", against
// the loopback server and a real folder tree: links already on disk that lead
// out of the chosen folder, names at the file system's limits, a long chosen
// folder, bodies past the temporary folder's limit, and a temporary folder
// taken by someone else. Each row checks the message shown, that nothing
// appeared outside, that no partial or temporary file is left anywhere, and
// that an older good file is intact.
#include "CDItem.h"
#include "CProduct.h"
#include "CServerLocation.h"
#include "CatalogContext.h"
#include "DeleteRecords.h"
#include "DescriptorLimit.h"
#include "DownloadCommands.h"
#include "DownloadProductFiles.h"
#include "FileLimits.h"
#include "FolderRootTesting.h"
#include "HardeningSupport.h"
#include "LoadProductList.h"
#include "LocalFolders.h"
#include "NativePath.h"
#include "RowName.h"
#include "ScratchFolder.h"
#include "ShellScript.h"
#include "TestHttpServer.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <ostream>
#include <optional>
#include <set>

#include <sys/stat.h>

namespace {

using namespace hardening;

// Runs the download job and the catalogue loader inside the test process, against a loopback
// server and folders in a scratch tree. A test lays out the disk and the server's files first,
// runs the job under a watchdog, and then compares the message boxes and the files on disk with
// what is expected. The way paths are resolved, the limit on temporary files and the trace of file
// calls are switched through test hooks that outlast a single call, so whoever sets one has to put
// it back before the next test.
constexpr const char* kVictim = "an older good file outside\n";
// Differs from the text of the file outside, so a write that went through a link would show in
// that file's content.
constexpr const char* kEntryBytes = "the entry's bytes\n";

enum class Resolver { Openat2, Walk };

std::string ResolverName(Resolver r) { return r == Resolver::Openat2 ? "openat2" : "walk"; }

void PrintTo(Resolver r, std::ostream* os) { *os << ResolverName(r); }

// Runs the job of the product whose manifest is "cd.txt" into dest, as the
// product button does once the folder is chosen; returns the boxes it showed.
std::vector<MessageBoxRecord> RunCdJob(CServerLocation& server, const fs::path& dest)
{
    // Has to exist before the job starts, as the boxes are read back from it once the job has
    // returned.
    CShellScript script;
    CProduct product(u"Tessaline", u"", u"cd.txt", u"prod.txt");
    {
        // The inner scope ends the watchdog as soon as the job is over, so its 60 seconds cover
        // the job alone.
        TransferWatchdog watchdog(std::chrono::seconds(60));
        DownloadProductFiles(&server, &product, ScratchFolder::Str(dest), nullptr, true);
    }
    return script.MessageBoxes();
}

// Sets which way roots resolve for one test.
class ResolverScope {
public:
    explicit ResolverScope(Resolver r) { ForceRootWalkForTesting(r == Resolver::Walk); }
    // Runs even when a failed assertion leaves the test early, so a forced walk never carries over
    // into the next test.
    ~ResolverScope() { ForceRootWalkForTesting(false); }
};

// "@OUT" in a link's target stands for the outside folder, "@DEST" for the destination.
struct Link {
    std::string at; // below the destination, with '/'
    std::string target;
};

struct LinkRow {
    const char* name;
    std::vector<std::string> folders; // made below the destination first
    std::vector<Link> links;
    std::string local; // the entry's local path as the manifest gives it (Latin-1 bytes)
    // Also decides which message the test expects: "Download complete" with a value, the failure
    // text naming the entry without one.
    std::optional<std::string> landsAt; // below the destination; nullopt: the entry fails
};

// The byte 0xE9 is one character in Latin-1 but two bytes in UTF-8, so 120 of them make a name of
// 240 bytes on disk, still within the usual limit of 255.
std::string Latin1Name(std::size_t n) { return std::string(n, '\xE9'); }

const LinkRow kLinkRows[] = {
    {"link out at the first level", {}, {{"a", "@OUT"}}, "a\\b\\entry.txt", std::nullopt},
    {"link out at a middle level", {"a"}, {{"a/b", "@OUT"}}, "a\\b\\c\\entry.txt", std::nullopt},
    {"link out at the last folder level", {"a/b"}, {{"a/b/c", "@OUT"}}, "a\\b\\c\\entry.txt", std::nullopt},
    {"link out as the file's own name is replaced, not followed", {"a"}, {{"a/entry.txt", "@OUT/entry.txt"}},
     "a\\entry.txt", "a/entry.txt"},
    {"relative link that climbs out", {}, {{"in", "../outside"}}, "in\\entry.txt", std::nullopt},
    {"a\\..\\b through a link out is resolved on paper", {}, {{"a", "@OUT"}}, "a\\..\\entry.txt", "entry.txt"},
    {"a\\x\\..\\..\\b through a link out", {}, {{"a", "@OUT"}}, "a\\x\\..\\..\\entry.txt", "entry.txt"},
    {"relative link that stays inside works", {"real"}, {{"in", "real"}}, "in\\entry.txt", "real/entry.txt"},
    {"relative link up and back inside works", {"sub", "real"}, {{"sub/in", "../real"}}, "sub\\in\\deeper\\entry.txt",
     "real/deeper/entry.txt"},
    {"absolute link that points inside is refused", {"real"}, {{"abs", "@DEST/real"}}, "abs\\entry.txt",
     std::nullopt},
    {"a name of 255 bytes", {}, {}, "long\\" + std::string(255, 'n'), "long/" + std::string(255, 'n')},
    {"a Latin-1 name of 120 characters", {}, {}, "long\\" + Latin1Name(120),
     "long/" + CString::FromLatin1(Latin1Name(120)).ToUtf8()},
};

void PrintTo(const LinkRow& row, std::ostream* os) { *os << row.name; }

class LinkTableTest : public ::testing::TestWithParam<std::tuple<LinkRow, Resolver>> {
protected:
    LinkTableTest() : m_scratch("rooted"), m_resolver(std::get<1>(GetParam()))
    {
        m_dest = m_scratch.Path("dest");
        m_outside = m_scratch.Path("outside");
        fs::create_directories(m_dest);
        // The file outside has the same name as the entry, so an entry that followed a link out
        // would overwrite it and be noticed.
        ScratchFolder::Write(m_outside / "entry.txt", kVictim);
        m_server.SetHost(CString::FromUtf8(m_http.HostPort()));
        m_server.SetBasePath(u"/install/");
        m_http.AddFile("/install/files/entry.txt", kEntryBytes);
        m_http.AddFile("/install/files/good.txt", "good");
    }

    std::string Expand(std::string target) const
    {
        // Only a mark at the very start is replaced: "@OUT/entry.txt" becomes the outside folder's
        // path plus "/entry.txt", while "../outside" stays as it is. Once replaced, the target
        // starts with the scratch path, so the second mark cannot match it as well.
        for (const auto& [mark, path] : {std::pair<std::string, fs::path>{"@OUT", m_outside}, {"@DEST", m_dest}}) {
            if (target.rfind(mark, 0) == 0)
                target = path.string() + target.substr(mark.size());
        }
        return target;
    }

    // Declared first and so destroyed last, after the server and the resolver setting that are
    // used with it.
    ScratchFolder m_scratch;
    ResolverScope m_resolver;
    TestHttpServer m_http;
    CServerLocation m_server;
    fs::path m_dest;
    fs::path m_outside;
};

TEST_P(LinkTableTest, AnEntryNeverLandsOutsideTheChosenFolder)
{
    const LinkRow& row = std::get<0>(GetParam());
    // Folders come before links, because a link at a/b needs a to exist.
    for (const std::string& folder : row.folders)
        fs::create_directories(m_dest / folder);
    for (const Link& link : row.links)
        fs::create_symlink(Expand(link.target), m_dest / link.at);
    // The manifest lists this file before the entry under test, so it must be replaced by the new
    // copy whether or not that entry then fails.
    ScratchFolder::Write(m_dest / "good.txt", "an older good copy");
    const std::set<std::string> outsideBefore = FilesBelow(m_outside);

    m_http.AddFile("/install/cd.txt", "Good;files/good.txt;good.txt\r\nEntry;files/entry.txt;" + row.local + "\r\n");
    const auto boxes = RunCdJob(m_server, m_dest);
    // An assertion, not an expectation, because the lines below index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    if (row.landsAt) {
        EXPECT_EQ(boxes[0].text.ToUtf8(), "Download complete");
        EXPECT_EQ(ScratchFolder::Read(m_dest / *row.landsAt), kEntryBytes);
        // Reading the file would also succeed through a link, so this is what proves that a link
        // in its place was replaced.
        EXPECT_FALSE(fs::is_symlink(m_dest / *row.landsAt));
    } else {
        // The path with the system's separator, as the file calls saw it.
        std::string shown = CString::FromLatin1(row.local).ToUtf8();
        // The box shows the path as UTF-8 with slashes: a\b\entry.txt appears as the chosen folder
        // followed by /a/b/entry.txt.
        std::replace(shown.begin(), shown.end(), '\\', '/');
        EXPECT_EQ(boxes[0].text.ToUtf8(), "Error downloading file!\nEntry\n" + m_dest.string() + "/" + shown);
    }
    EXPECT_EQ(ScratchFolder::Read(m_dest / "good.txt"), "good");
    // Nothing appeared outside, and the file there is as it was.
    EXPECT_EQ(FilesBelow(m_outside), outsideBefore);
    // The set of names would not reveal an overwritten file, so its content is compared too.
    EXPECT_EQ(ScratchFolder::Read(m_outside / "entry.txt"), kVictim);
    for (const std::string& f : FilesBelow(m_scratch.Root())) {
        EXPECT_FALSE(IsTransferLeftover(f)) << f;
        EXPECT_TRUE(f.rfind("dest/", 0) == 0 || f.rfind("tmp/", 0) == 0 || f.rfind("outside/", 0) == 0) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkTableTest,
                         ::testing::Combine(::testing::ValuesIn(kLinkRows),
                                            ::testing::Values(Resolver::Openat2, Resolver::Walk)),
                         [](const auto& info) {
                             // Each row runs once with each resolver, so the resolver's name is
                             // needed to keep the test names unique.
                             return RowName(std::get<0>(info.param).name) + "_" +
                                    ResolverName(std::get<1>(info.param));
                         });

TEST(DeepPathTest, AManifestPathTwoHundredLevelsDeepNeedsFewDescriptorsByBothResolvers)
{
    for (const Resolver resolver : {Resolver::Openat2, Resolver::Walk}) {
        SCOPED_TRACE(ResolverName(resolver));
        const ResolverScope scope(resolver);
        // A fresh tree for each resolver, so the second one has to create all 200 levels again and
        // does not find them made by the first.
        ScratchFolder scratch("deeppath");
        const fs::path dest = scratch.Path("dest");
        fs::create_directories(dest);
        std::string local;
        for (int i = 0; i < 200; ++i)
            local += "d\\";
        local += "entry.txt";
        TestHttpServer http;
        http.AddFile("/install/cd.txt", "Entry;files/entry.txt;" + local + "\r\n");
        http.AddFile("/install/files/entry.txt", kEntryBytes);
        CServerLocation server;
        server.SetHost(CString::FromUtf8(http.HostPort()));
        server.SetBasePath(u"/install/");

        std::vector<MessageBoxRecord> boxes;
        {
            // The server, the transfer and the job's own files fit; a descriptor per level does not.
            DescriptorLimit limit(64);
            // Without a lowered limit the job would succeed even with a descriptor held for each
            // of the 200 levels, and the test would prove nothing.
            ASSERT_TRUE(limit.Lowered());
            boxes = RunCdJob(server, dest);
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.ToUtf8(), "Download complete");
        std::string landed = local;
        std::replace(landed.begin(), landed.end(), '\\', '/');
        EXPECT_EQ(ScratchFolder::Read(dest / landed), kEntryBytes);
    }
}

// ---------------------------------------------------------------------------
// A chosen folder longer than Windows' 260 characters, through the chooser

TEST(LongFolderTest, AChosenFolderLongerThan259CharactersIsUsed)
{
    ScratchFolder scratch("longfolder");
    fs::path dest = scratch.Root();
    // Each round adds 61 characters, a slash and 60 letters, so every part stays well under the
    // limit for a single name. From a root of 40 characters the lengths are 101, 162, 223, 284 and
    // 345, where the loop stops.
    while (dest.string().size() <= 300)
        dest /= std::string(60, 'd');
    fs::create_directories(dest);
    ASSERT_GT(CString::FromUtf8(dest.string()).GetLength(), 259);

    TestHttpServer http;
    http.AddFile("/install/cd.txt", "Entry;files/entry.txt;sub\\entry.txt\r\n");
    http.AddFile("/install/files/entry.txt", kEntryBytes);
    CServerLocation server;
    server.SetHost(CString::FromUtf8(http.HostPort()));
    server.SetBasePath(u"/install/");
    CProductList list(10);
    // The context reaches this record through the list, so DeleteRecords may run only after the
    // job has returned.
    list.AddTail(new CProduct(u"Tessaline", u"", u"cd.txt", u"prod.txt"));
    CatalogContext context;
    context.m_pServer = &server;
    context.m_pProductList.store(&list);

    CShellScript script;
    // Queued before the job, which asks the chooser for its folder here; RunCdJob passes the
    // folder in directly and would not exercise that step.
    script.QueueFolder(CString::FromUtf8(dest.string()));
    {
        TransferWatchdog watchdog(std::chrono::seconds(60));
        DownloadProductCD(context, nullptr);
    }
    DeleteRecords(list);
    const auto boxes = script.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.ToUtf8(), "Download complete");
    EXPECT_EQ(ScratchFolder::Read(dest / "sub" / "entry.txt"), kEntryBytes);
}

// ---------------------------------------------------------------------------
// Bodies into the temporary folder are bounded

enum class Body { Catalogue, Manifest, Picture };
// Endless has no end to wait for, while the other two announce a size one byte past a limit, so
// the size alone is enough to refuse them.
enum class Serve { Endless, DeclaredOver, DeclaredOverTheRealLimit };

struct LimitRow {
    const char* name;
    Body body;
    Serve serve;
};

// The last row keeps the built-in limit, so that the real constant is exercised as well as the
// lowered one.
const LimitRow kLimitRows[] = {
    {"endless catalogue", Body::Catalogue, Serve::Endless},
    {"catalogue declared over the limit", Body::Catalogue, Serve::DeclaredOver},
    {"endless manifest", Body::Manifest, Serve::Endless},
    {"manifest declared over the limit", Body::Manifest, Serve::DeclaredOver},
    {"endless picture", Body::Picture, Serve::Endless},
    {"picture declared over the limit", Body::Picture, Serve::DeclaredOver},
    {"manifest declared one byte over the real limit", Body::Manifest, Serve::DeclaredOverTheRealLimit},
};

// 65,536 bytes: small enough for an endless body to pass quickly, yet far above the other bodies
// of these tests, which must still arrive whole.
constexpr std::uint64_t kLoweredLimit = 64 * 1024;

void PrintTo(const LimitRow& row, std::ostream* os) { *os << row.name; }

class BodyLimitTest : public ::testing::TestWithParam<LimitRow> {
protected:
    BodyLimitTest() : m_scratch("limit")
    {
        if (GetParam().serve != Serve::DeclaredOverTheRealLimit)
            SetTempFileLimitForTesting(kLoweredLimit);
        m_server.SetHost(CString::FromUtf8(m_http.HostPort()));
        m_server.SetBasePath(u"/install/");
        m_dest = m_scratch.Path("dest");
        fs::create_directories(m_dest);
    }
    // Takes back the lowered limit after each row, also when an assertion ended the test early.
    ~BodyLimitTest() override { SetTempFileLimitForTesting(0); }

    void Serve(const std::string& path)
    {
        // The method has the same name as the enumeration, but a name in front of :: is looked up
        // among types and namespaces only, so Serve::Endless still finds the enumerator.
        switch (GetParam().serve) {
        case Serve::Endless:
            m_http.SetFault(path, Fault::Endless());
            break;
        case Serve::DeclaredOver:
            m_http.AddGeneratedFile(path, kLoweredLimit + 1);
            break;
        case Serve::DeclaredOverTheRealLimit:
            m_http.AddGeneratedFile(path, kMaxTempFileBytes + 1);
            break;
        }
    }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
    CServerLocation m_server;
    fs::path m_dest;
};

TEST_P(BodyLimitTest, ABodyPastTheLimitFailsItsTransferAndLeavesTheOlderFile)
{
    const LimitRow& row = GetParam();
    const fs::path temp = ToNativePath(GetTempFolder());
    const std::map<Body, std::string> names = {
        {Body::Catalogue, "ProductList.txt"}, {Body::Manifest, "cd.txt"}, {Body::Picture, "pic.bmp"}};
    const std::string& name = names.at(row.body);
    // Stands where the transfer would put its result, so a body past the limit must not replace,
    // shorten or remove it.
    ScratchFolder::Write(temp / name, "an older good copy");

    const std::string catalogue = "Tessaline;pic.bmp;cd.txt;prod.txt\r\n";
    m_http.AddFile("/install/ProductList.txt", catalogue);
    m_http.AddFile("/install/pic.bmp", "BM small");
    m_http.AddFile("/install/cd.txt", "Entry;files/entry.txt;entry.txt\r\n");
    m_http.AddFile("/install/files/entry.txt", kEntryBytes);
    m_http.ClearFault("/install/" + name);
    // Has to follow the good files above, since it puts the oversized body in the place of just
    // one of them. The others stay good, so a failure can only come from the body under test.
    Serve("/install/" + name);

    const auto started = std::chrono::steady_clock::now();
    {
        TransferWatchdog watchdog(std::chrono::seconds(60));
        if (row.body == Body::Manifest) {
            const auto boxes = RunCdJob(m_server, m_dest);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.ToUtf8(),
                      "Error downloading file!\ncd.txt\n" + (temp / "cd.txt").string());
            // A manifest that failed must not be used in part: its only entry is never fetched.
            EXPECT_FALSE(fs::exists(m_dest / "entry.txt"));
        } else {
            // The caller owns the returned list and hands it back through ReleaseProductList
            // below.
            CProductList* list = LoadProductList(&m_server, u"ProductList.txt");
            // A catalogue past the limit is a failed one: no products. A picture
            // past it fails alone: the product stays, its older picture too.
            EXPECT_EQ(list->GetCount(), row.body == Body::Catalogue ? 0 : 1);
            ReleaseProductList(list);
        }
    }
    // Ended at the limit, not after whatever the server would still send.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(ScratchFolder::Read(temp / name), "an older good copy");
    for (const std::string& f : FilesBelow(m_scratch.Root()))
        EXPECT_FALSE(IsTransferLeftover(f)) << f;
}

INSTANTIATE_TEST_SUITE_P(Rows, BodyLimitTest, ::testing::ValuesIn(kLimitRows),
                         [](const auto& info) { return RowName(info.param.name); });

// ---------------------------------------------------------------------------
// A temporary folder taken by someone else

TEST(TakenTempFolderTest, AFreshPrivateFolderServesTheRunAndNothingGoesThroughTheLink)
{
    ScratchFolder scratch("taken");
    // The per-user folder's name, planted as a link to a folder of "someone else".
    const fs::path usual = fs::path(ToNativePath(GetTempFolder())).parent_path();
    // The name has to be free before the link can be created in its place.
    fs::remove_all(usual);
    const fs::path elsewhere = scratch.Path("elsewhere");
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, usual);

    TestHttpServer http;
    http.AddFile("/install/cd.txt", "Entry;files/entry.txt;entry.txt\r\n");
    http.AddFile("/install/files/entry.txt", kEntryBytes);
    CServerLocation server;
    server.SetHost(CString::FromUtf8(http.HostPort()));
    server.SetBasePath(u"/install/");
    const fs::path dest = scratch.Path("dest");
    fs::create_directories(dest);

    const auto boxes = RunCdJob(server, dest);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.ToUtf8(), "Download complete");
    EXPECT_EQ(ScratchFolder::Read(dest / "entry.txt"), kEntryBytes);
    // The manifest went to a fresh private folder beside the link, not through it.
    const fs::path fresh = fs::path(ToNativePath(GetTempFolder())).parent_path();
    EXPECT_NE(fresh, usual);
    EXPECT_EQ(fresh.parent_path(), usual.parent_path());
    EXPECT_TRUE(fs::is_regular_file(fresh / "cd.txt"));
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_all);
    // The planted link is left as it was, neither followed nor removed, and the folder behind it
    // is still empty.
    EXPECT_TRUE(fs::is_symlink(usual));
    EXPECT_EQ(FilesBelow(elsewhere), std::set<std::string>{});
    for (const std::string& f : FilesBelow(scratch.Root()))
        EXPECT_FALSE(IsTransferLeftover(f)) << f;
}

// ---------------------------------------------------------------------------
// One sync for each file system the job wrote to

struct DeviceRow {
    const char* name;
    std::vector<std::string> locals; // the entries' local paths
    bool syncsFolder;                // the chosen folder's own file system
    bool syncsMount;                 // the tmpfs mounted below it at "mnt"
};

// In the first row the files go to the folder, the mount, the mount again through the link, and
// the folder: four files but two syncs. In the third row the path starts in the chosen folder, yet
// only the mount is synced, because that is where the file ends up.
const DeviceRow kDeviceRows[] = {
    {"files on both", {"a.txt", "mnt\\b.txt", "inside\\c.txt", "d.txt"}, true, true},
    {"files only on the mount below", {"mnt\\b.txt", "mnt\\sub\\c.txt"}, false, true},
    {"through a link inside onto the mount", {"inside\\c.txt"}, false, true},
    {"files only on the folder's own", {"a.txt", "sub\\d.txt"}, true, false},
};

void PrintTo(const DeviceRow& row, std::ostream* os) { *os << row.name; }

class DeviceFlushTest : public ::testing::TestWithParam<DeviceRow> {};

TEST_P(DeviceFlushTest, EachFileSystemTheJobWroteToIsSyncedOnce)
{
    const DeviceRow& row = GetParam();
    ScratchFolder scratch("flushdevices");
    const fs::path dest = scratch.Path("dest");
    fs::create_directories(dest / "mnt");
    // Declared after the scratch folder and so destroyed before it, while the mount point still
    // exists.
    TmpfsMount mount(dest / "mnt", "size=4m");
    // Mounting may not be permitted where the tests run, so the row is skipped then and not
    // failed.
    if (!mount.Mounted())
        GTEST_SKIP() << "no tmpfs below the folder: " << mount.Error();
    // Relative, because an absolute link would be refused when the job resolves its paths.
    fs::create_directory_symlink("mnt", dest / "inside");

    TestHttpServer http;
    CServerLocation server;
    server.SetHost(CString::FromUtf8(http.HostPort()));
    server.SetBasePath(u"/install/");
    std::string manifest;
    for (std::size_t i = 0; i < row.locals.size(); ++i) {
        // For i = 1 in the first row this gives E1;files/1;mnt\b.txt.
        manifest += "E" + std::to_string(i) + ";files/" + std::to_string(i) + ";" + row.locals[i] + "\r\n";
        http.AddFile("/install/files/" + std::to_string(i), "body " + std::to_string(i));
    }
    http.AddFile("/install/cd.txt", manifest);

    std::mutex mutex;
    std::vector<std::string> synced;
    // The lock allows the job to report calls from more than one thread. The callback refers to
    // locals of this test, so it must be removed before they go.
    SetFileCallTraceForTesting([&](std::string_view call, const std::string& path) {
        std::lock_guard lock(mutex);
        if (call == "sync")
            synced.push_back(path);
    });
    const auto boxes = RunCdJob(server, dest);
    // Removed before the first assertion, which could otherwise leave the test with the callback
    // still in place.
    SetFileCallTraceForTesting(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.ToUtf8(), "Download complete");

    const auto device = [](const fs::path& p) {
        struct stat st {};
        // A path that cannot be examined gives -1, which matches neither expected device and so
        // fails the comparison.
        return ::stat(p.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
    };
    // A multiset, because a set would merge two syncs of the same file system and hide that one
    // was needless.
    std::multiset<dev_t> expected;
    if (row.syncsFolder)
        expected.insert(device(dest));
    if (row.syncsMount)
        expected.insert(device(dest / "mnt"));
    // If both were on one device, the comparison could not tell which of the two had been synced.
    ASSERT_NE(device(dest), device(dest / "mnt"));
    std::multiset<dev_t> devices;
    for (const std::string& path : synced)
        devices.insert(device(path));
    EXPECT_EQ(devices, expected) << synced.size() << " syncs";
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceFlushTest, ::testing::ValuesIn(kDeviceRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
