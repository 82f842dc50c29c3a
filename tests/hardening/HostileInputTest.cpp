// Hostile manifests and catalogues through the real loaders and the job.
// Whatever the server sends, each line gives a plain outcome (the entry fails
// with the normal message, or the line counts as the format says) and
// nothing is written outside the destination folder or the temporary folder.
#include "BmpFiles.h"
#include "RowName.h"
#include "CProduct.h"
#include "CRecordBudget.h"
#include "CatalogText.h"
#include "CServerLocation.h"
#include "CatalogContext.h"
#include "DownloadProductFiles.h"
#include "HardeningSupport.h"
#include "LoadProductList.h"
#include "LocalFolders.h"
#include "PictureDialog.h"
#include "ScratchFolder.h"
#include "ShellScript.h"
#include "TestHttpServer.h"
#include "UserQt.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <variant>

namespace {

using namespace hardening;

// A manifest line naming a hostile local path. "@ROOT@" in it stands for the
// test's own scratch folder, so an absolute path that slipped through shows.
struct HostileLine {
    std::string name;
    std::string remote;
    std::string local;
};

void PrintTo(const HostileLine& row, std::ostream* out) { *out << row.name.substr(0, 120); }

constexpr const char* kRoot = "@ROOT@";

std::string WithRoot(std::string text, const fs::path& root)
{
    for (auto at = text.find(kRoot); at != std::string::npos; at = text.find(kRoot))
        text.replace(at, std::strlen(kRoot), root.string());
    return text;
}

// A test name from a row's description: letters and digits, numbered so two
// descriptions that differ only in punctuation stay apart.
template <class Row>
std::string NumberedRowName(const ::testing::TestParamInfo<Row>& info)
{
    return "Row" + std::to_string(info.index) + "_" + RowName(std::string_view(info.param.name).substr(0, 60));
}

std::string ToBackslashes(std::string s)
{
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// A failure shows its path with the system's separator, whatever the manifest used.
std::string ToSlashes(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Where a local path would land, resolved without the program's own check:
// both separators split, then the file system library's lexical rules.
bool LandsInside(const std::string& local)
{
    std::string generic = local;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    const fs::path normal = fs::path(generic).lexically_normal();
    if (generic.empty() || normal.is_absolute() || generic[0] == '/' || generic.find(':') != std::string::npos ||
        generic.find('\0') != std::string::npos)
        return false;
    return normal.empty() || *normal.begin() != "..";
}

std::vector<HostileLine> HostileLines()
{
    std::vector<HostileLine> rows;
    auto entry = [&](std::string name, std::string local, std::string remote = "files/escaped.txt") {
        rows.push_back({std::move(name), std::move(remote), std::move(local)});
    };
    // ".." in every position, one to three times, with either separator.
    const std::vector<std::string> segments = {"a", "b", "escaped.txt"};
    for (const char* sep : {"\\", "/"}) {
        for (std::size_t pos = 0; pos <= segments.size(); ++pos) {
            for (int count = 1; count <= 3; ++count) {
                std::vector<std::string> parts = segments;
                parts.insert(parts.begin() + static_cast<long>(pos), static_cast<std::size_t>(count), "..");
                std::string local;
                for (std::size_t i = 0; i < parts.size(); ++i)
                    local += (i ? sep : "") + parts[i];
                entry("dot-dot " + local, local);
            }
        }
    }
    for (const std::string& local : {std::string(".."), std::string("..\\"), std::string("..\\..\\..\\escaped.txt"),
                                     std::string("a\\..\\..\\..\\..\\escaped.txt"), std::string("a/..\\..\\escaped.txt"),
                                     std::string(".\\..\\escaped.txt"), std::string("a\\\\..\\..\\escaped.txt")})
        entry("dot-dot " + local, local);
    // Absolute, with either separator, into the scratch folder so a slip shows.
    entry("absolute /", std::string(kRoot) + "/escaped.txt");
    entry("absolute \\", "@ROOT@\\escaped.txt");
    entry("root only", "\\");
    // Drive letters and shares.
    for (const std::string& local : {std::string("C:\\escaped.txt"), std::string("C:escaped.txt"),
                                     std::string("c:/escaped.txt"), std::string("Z:..\\escaped.txt"),
                                     std::string("\\\\server\\share\\escaped.txt"), std::string("//server/share/escaped.txt"),
                                     std::string("\\\\?\\C:\\escaped.txt"), std::string("\\\\.\\pipe\\escaped")})
        entry("drive or share " + local, local);
    // NUL and control bytes.
    entry("NUL in the local path", std::string("a\0..\\..\\..\\escaped.txt", 22));
    entry("NUL alone", std::string(1, '\0'));
    entry("control bytes in the local path", "ctl\x01\x07\x1b\x7f.txt");
    entry("carriage return inside", "cr\rname.txt");
    entry("NUL in the remote path", "nul-remote.txt", std::string("files/good.txt\0../../x", 22));
    entry("control bytes in the remote path", "ctl-remote.txt", "files/\x01\x02\x7f good.txt");
    // Longer than the file system allows.
    entry("a file name of 300 bytes", std::string(300, 'n'));
    std::string deep;
    for (int i = 0; i < 24; ++i)
        deep += std::string(200, static_cast<char>('a' + i)) + "\\";
    entry("a path of 4800 bytes", deep + "x.txt");
    std::string climbs;
    for (int i = 0; i < 2000; ++i)
        climbs += "a\\..\\";
    entry("two thousand climbs that stay inside", climbs + "deep-climb.txt");
    entry("then one too many", climbs + "..\\escaped.txt");
    return rows;
}

// head, then `count` times `fill`, then tail.
struct Repeat {
    std::string head;
    char fill;
    std::uint64_t count;
    std::string tail;
};

class HostileTest : public ::testing::Test {
protected:
    HostileTest() : m_scratch("hostile")
    {
        m_dest = m_scratch.Path("deep/er/dest");
        fs::create_directories(m_dest);
        m_server.SetHost(CString::FromUtf8(m_http.HostPort()));
        m_server.SetBasePath(u"/install/");
        m_http.AddFile("/install/files/good.txt", "good");
        m_http.AddFile("/install/files/after.txt", "after");
        m_http.AddFile("/install/files/escaped.txt", "ESCAPED");
    }

    // Every file outside the destination and the temporary folder, plus a few
    // places an absolute or share path would reach.
    std::set<std::string> Outside() const
    {
        std::set<std::string> outside;
        for (const std::string& f : FilesBelow(m_scratch.Root())) {
            if (f.rfind("deep/er/dest/", 0) != 0 && f.rfind("tmp/", 0) != 0)
                outside.insert(f);
        }
        for (const char* p : {"/server", "/escaped.txt", "/tmp/escaped.txt", "/pipe", "/C:"}) {
            if (fs::exists(p))
                outside.insert(p);
        }
        return outside;
    }

    // Runs the job on one manifest with the dialog as sink; the boxes it showed.
    std::vector<MessageBoxRecord> RunJob(CWatchedDlg& dlg, const std::string& manifest)
    {
        m_http.AddFile("/install/cd.txt", manifest);
        return RunPublishedJob(dlg);
    }

    // The same with a manifest the server makes as it sends it: a body of
    // hundreds of megabytes is neither built nor copied whole.
    std::vector<MessageBoxRecord> RunJob(CWatchedDlg& dlg, const Repeat& manifest)
    {
        m_http.AddProvidedFile("/install/cd.txt", TestHttpServer::RepeatedSize(manifest.head, manifest.count, manifest.tail),
                               TestHttpServer::Repeated(manifest.head, manifest.fill, manifest.count, manifest.tail));
        return RunPublishedJob(dlg);
    }

    std::vector<MessageBoxRecord> RunPublishedJob(CWatchedDlg& dlg)
    {
        CShellScript script;
        CProduct product(u"Tessaline", u"", u"cd.txt", u"prod.txt");
        {
            TransferWatchdog watchdog(std::chrono::seconds(120));
            DownloadProductFiles(&m_server, &product, ScratchFolder::Str(m_dest), &dlg, true);
        }
        return script.MessageBoxes();
    }

    std::string FailureText(const std::string& name, const std::string& local) const
    {
        return "Error downloading file!\n" + name + "\n" + m_dest.string() + "/" + ToSlashes(local);
    }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
    CServerLocation m_server;
    CTestApp m_app;
    fs::path m_dest;
};

class HostileLineTest : public HostileTest, public ::testing::WithParamInterface<HostileLine> {};

TEST_P(HostileLineTest, FailsPlainlyAndWritesNothingOutside)
{
    const HostileLine& row = GetParam();
    // The absolute rows name this test's folder, with either separator.
    std::string local = WithRoot(row.local, m_scratch.Root());
    if (row.name == "absolute \\")
        local = ToBackslashes(local);
    const bool failsAtHostile = !LandsInside(local);
    CatalogLeftovers leftovers;
    CWatchedDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        const auto before = m_http.RequestedPaths().size();
        const std::string manifest = "Good;files/good.txt;good.txt\r\nHostile;" + row.remote + ";" + local +
                                     "\r\nAfter;files/after.txt;after.txt\r\n";
        const auto boxes = RunJob(dlg, manifest);
        ASSERT_EQ(boxes.size(), 1u);
        const std::string text = boxes[0].text.ToUtf8();
        const auto requested = m_http.RequestedPaths();
        const bool hostileFetched = std::count(requested.begin() + static_cast<long>(before), requested.end(),
                                               "/install/files/escaped.txt") > 0;
        if (failsAtHostile) {
            // The message holds the local path as the manifest gave it, up to a NUL.
            const std::string shown = local.substr(0, local.find('\0'));
            EXPECT_EQ(text, FailureText("Hostile", CString::FromLatin1(shown).ToUtf8()));
            EXPECT_FALSE(hostileFetched) << "a path that leaves the folder is never fetched";
        } else {
            EXPECT_TRUE(text == "Download complete" || text.rfind("Error downloading file!\nHostile\n", 0) == 0)
                << text.substr(0, 200);
        }
        EXPECT_EQ(Outside(), std::set<std::string>{});
        for (const std::string& f : FilesBelow(m_scratch.Root()))
            EXPECT_FALSE(IsTransferLeftover(f)) << f.substr(0, 200);
    });
}

INSTANTIATE_TEST_SUITE_P(ManifestLines, HostileLineTest, ::testing::ValuesIn(HostileLines()),
                         NumberedRowName<HostileLine>);

// A manifest of extreme size or content, and what must follow.
struct HugeCase {
    std::variant<std::string, Repeat> manifest;
    std::string expectedBox; // empty: either outcome; "@DEST@" stands for the destination
    std::string status;      // the status line left shown, when it fails
    // What must be on disk afterwards, below the destination.
    std::map<std::string, std::string> files = {};
    std::vector<std::string> absent = {};
};

// Made when the row runs: listing the tests builds none of the large inputs.
struct HugeRow {
    std::string name;
    std::function<HugeCase()> make;
};

void PrintTo(const HugeRow& row, std::ostream* out) { *out << row.name; }

std::string Garbage(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string garbage(size, '\0');
    for (char& c : garbage)
        c = static_cast<char>(rng());
    return garbage;
}

std::string Failure(const std::string& name, const std::string& local)
{
    return "Error downloading file!\n" + name + "\n@DEST@/" + ToSlashes(local);
}

// The manifest itself failed: its name and where it was to be kept.
const std::string kManifestFailure = "Error downloading file!\ncd.txt\n@TEMP@cd.txt";

std::vector<HugeRow> HugeRows()
{
    return {
        {"100,000 entries, the third missing",
         [] {
             std::string many;
             for (int i = 1; i <= 100000; ++i) {
                 const std::string n = std::to_string(i);
                 many += "Entry " + n + ";" + (i == 3 ? "files/missing.bin" : "files/good.txt") + ";many\\f" + n +
                         ".txt\n";
             }
             return HugeCase{many, Failure("Entry 3", "many\\f3.txt"), "File: 3 of 100000", {{"many/f2.txt", "good"}},
                             {"many/f4.txt"}};
         }},
        // Past a budget the manifest fails whole, as one past the size limit does.
        {"one line of 100 MB",
         [] {
             return HugeCase{Repeat{"", 'N', 100 << 20, ";files/good.txt;big-name.txt"}, kManifestFailure, "", {},
                             {"big-name.txt"}};
         }},
        {"100 MB of separators", [] { return HugeCase{Repeat{"", ';', 100 << 20, ""}, kManifestFailure, ""}; }},
        {"a line of the longest length",
         [] {
             const std::string fields = ";files/good.txt;longest.txt";
             return HugeCase{std::string(CDataLineReader::kMaxLineLength - fields.size(), 'N') + fields + "\r\n",
                             "Download complete", "", {{"longest.txt", "good"}}};
         }},
        {"a line one character longer",
         [] {
             const std::string fields = ";files/good.txt;longer.txt";
             return HugeCase{std::string(CDataLineReader::kMaxLineLength + 1 - fields.size(), 'N') + fields + "\r\n",
                             kManifestFailure, "", {}, {"longer.txt"}};
         }},
        {"one empty entry more than a manifest may hold",
         [] { return HugeCase{Repeat{"", '\n', CRecordBudget::kMaxRecords + 1, ""}, kManifestFailure, ""}; }},
        {"as many entries as a manifest may hold, the first missing",
         [] {
             return HugeCase{Repeat{"First;files/missing.bin;first.txt\n", '\n', CRecordBudget::kMaxRecords - 1, ""},
                             Failure("First", "first.txt"), "File: 1 of " + std::to_string(CRecordBudget::kMaxRecords)};
         }},
        {"more text than a manifest may keep",
         [] {
             // Lines of the longest length until the records would keep one line too many.
             const std::string line = std::string(CDataLineReader::kMaxLineLength - 40, 'N') + ";files/good.txt;x.txt\n";
             std::string manifest;
             const auto lines = CRecordBudget::kMaxTextLength / static_cast<INT_PTR>(line.size() - 3) + 1;
             manifest.reserve(line.size() * static_cast<std::size_t>(lines));
             for (INT_PTR i = 0; i < lines; ++i)
                 manifest += line;
             return HugeCase{manifest, kManifestFailure, "", {}, {"x.txt"}};
         }},
        {"1 MB of binary garbage", [] { return HugeCase{Garbage(1 << 20, 20261215), "", ""}; }},
        {"a local path of half a million folders",
         [] {
             std::string deepest;
             for (int i = 0; i < 500000; ++i)
                 deepest += "a\\";
             deepest += "x.txt";
             return HugeCase{"Deep;files/good.txt;" + deepest, Failure("Deep", deepest), "File: 1 of 1"};
         }},
        {"a 0x1A byte ends the text before a hostile line",
         [] {
             return HugeCase{"Good;files/good.txt;good.txt\n\x1aHostile;files/escaped.txt;..\\..\\..\\escaped.txt\n",
                             "Download complete", ""};
         }},
    };
}

class HugeManifestTest : public HostileTest, public ::testing::WithParamInterface<HugeRow> {};

TEST_P(HugeManifestTest, EndsPlainly)
{
    const HugeCase row = GetParam().make();
    CatalogLeftovers leftovers;
    CWatchedDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        const auto boxes = std::visit([&](const auto& manifest) { return RunJob(dlg, manifest); }, row.manifest);
        ASSERT_EQ(boxes.size(), 1u);
        const std::string text = boxes[0].text.ToUtf8();
        if (!row.expectedBox.empty()) {
            std::string expected = row.expectedBox;
            if (const auto at = expected.find("@DEST@"); at != std::string::npos)
                expected.replace(at, 6, m_dest.string());
            if (const auto at = expected.find("@TEMP@"); at != std::string::npos)
                expected.replace(at, 6, GetTempFolder().ToUtf8());
            EXPECT_EQ(text.substr(0, 300), expected.substr(0, 300));
        } else {
            EXPECT_TRUE(text == "Download complete" || text.rfind("Error downloading file!\n", 0) == 0);
        }
        if (!row.status.empty()) {
            EXPECT_EQ(dlg.m_status.GetWindowText().ToUtf8(), row.status);
        }
        EXPECT_EQ(Outside(), std::set<std::string>{});
    });
    for (const auto& [file, bytes] : row.files)
        EXPECT_EQ(ScratchFolder::Read(m_dest / file), bytes) << file;
    for (const std::string& file : row.absent)
        EXPECT_FALSE(fs::exists(m_dest / file)) << file;
}

INSTANTIATE_TEST_SUITE_P(HugeManifests, HugeManifestTest, ::testing::ValuesIn(HugeRows()), NumberedRowName<HugeRow>);

std::string Bmp(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A catalogue and the files beside it, and what the catalogue thread and the
// picture box must make of them.
struct CatalogueRow {
    std::string name;
    std::function<std::string()> catalogue;   // made when the row runs; "@ROOT@" stands for the test's folder
    std::map<std::string, std::string> files; // server path below /install/ -> bytes
    int products;
    bool pictureShown;
    std::string pictureRequest; // a path the server must never see, or empty
};

void PrintTo(const CatalogueRow& row, std::ostream* out) { *out << row.name; }

std::vector<CatalogueRow> CatalogueRows()
{
    const std::string good = Bmp(MakeQuadrantBmp(40, 30, BmpLayout::Rgb24BottomUp));
    const std::string truncated = good.substr(0, good.size() / 2);
    const std::string garbage = Garbage(4096, 7);
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(64, '\0');
    auto line = [](const std::string& picture) {
        return [picture] { return "Tessaline;" + picture + ";cd.txt;prod.txt\r\n"; };
    };
    auto text = [](std::string catalogue) { return [catalogue] { return catalogue; }; };
    std::vector<CatalogueRow> rows = {
        {"a good bitmap", line("pic.bmp"), {{"pic.bmp", good}}, 1, true, ""},
        {"not a bitmap (PNG)", line("pic.bmp"), {{"pic.bmp", png}}, 1, false, ""},
        {"not a bitmap (text)", line("pic.bmp"), {{"pic.bmp", "hello"}}, 1, false, ""},
        {"a truncated bitmap", line("pic.bmp"), {{"pic.bmp", truncated}}, 1, false, ""},
        {"an oversized bitmap", line("pic.bmp"), {{"pic.bmp", Bmp(MakeBmpHeader(100000, 100000, 24, 0))}}, 1, false, ""},
        {"the largest side with no pixels", line("pic.bmp"), {{"pic.bmp", Bmp(MakeBmpHeader(32768, -32768, 32, 0))}}, 1,
         false, ""},
        {"garbage named .bmp", line("pic.bmp"), {{"pic.bmp", garbage}}, 1, false, ""},
        {"an empty picture", line("pic.bmp"), {{"pic.bmp", ""}}, 1, false, ""},
        {"100,000 lines of another family",
         [] {
             std::string catalogue;
             for (int i = 0; i < 100000; ++i)
                 catalogue += "Other;p" + std::to_string(i) + ".bmp;cd;prod\n";
             return catalogue;
         },
         {}, 0, false, ""},
        {"one line of 100 MB", [] { return std::string(100 << 20, 'T'); }, {}, 0, false, ""},
        // Past a budget the catalogue fails whole, before any picture is fetched.
        {"one product more than a catalogue may hold",
         [] {
             std::string catalogue;
             for (INT_PTR i = 0; i <= CRecordBudget::kMaxRecords; ++i)
                 catalogue += "Tessaline;pic.bmp;cd.txt;prod.txt\n";
             return catalogue;
         },
         {{"pic.bmp", good}}, 0, false, "/install/pic.bmp"},
        {"a product, then a line longer than any may be",
         [] {
             return "Tessaline;pic.bmp;cd.txt;prod.txt\n#" + std::string(CDataLineReader::kMaxLineLength, 'T') + "\n";
         },
         {{"pic.bmp", good}}, 0, false, "/install/pic.bmp"},
        {"binary garbage", text(garbage + garbage), {}, 0, false, ""},
        {"NUL bytes in a product line", text(std::string("Tessaline\0;pic.bmp;cd.txt;prod.txt\r\n", 36)),
         {{"pic.bmp", good}}, 0, false, ""},
    };
    for (const std::string& climb :
         {std::string("..\\..\\escaped.bmp"), std::string("../escaped.bmp"), std::string("sub\\..\\..\\escaped.bmp"),
          std::string(kRoot) + "/escaped.bmp", std::string("@ROOT@\\escaped.bmp"),
          std::string("\\\\server\\share\\escaped.bmp"), std::string("C:\\escaped.bmp"), std::string("C:escaped.bmp")})
        rows.push_back({"picture name " + climb, line(climb), {{"escaped.bmp", good}}, 1, false, "/install/escaped.bmp"});
    return rows;
}

class HostileCatalogueTest : public HostileTest, public ::testing::WithParamInterface<CatalogueRow> {};

TEST_P(HostileCatalogueTest, StaysInTheTemporaryFolderAndShowsNothingBroken)
{
    const CatalogueRow& row = GetParam();
    std::string catalogue = WithRoot(row.catalogue(), m_scratch.Root());
    // The backslashed absolute row names this test's folder with backslashes.
    if (row.name == "picture name @ROOT@\\escaped.bmp")
        catalogue = "Tessaline;" + ToBackslashes((m_scratch.Root() / "escaped.bmp").string()) + ";cd.txt;prod.txt\r\n";
    CPictureDialog pictureDlg;
    pictureDlg.RunWith([&] {
        TestHttpServer http;
        http.AddFile("/install/ProductList.txt", catalogue);
        for (const auto& [path, bytes] : row.files)
            http.AddFile("/install/" + path, bytes);
        CServerLocation server;
        server.SetHost(CString::FromUtf8(http.HostPort()));
        server.SetBasePath(u"/install/");
        CPictureBox& box = pictureDlg.m_pictureBox;

        // The catalogue thread's own procedure, handing pictures to the dialog's box.
        CatalogContext context;
        context.m_pServer = &server;
        context.m_pPictureBox = &box;
        {
            TransferWatchdog watchdog(std::chrono::seconds(120));
            std::thread catalogueThread([&] { CatalogThreadProc(&context); });
            catalogueThread.join();
        }
        CProductList* list = context.m_pProductList.load();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetCount(), row.products);
        // Painting whatever was handed over neither crashes nor hangs; only a
        // whole bitmap shows, anything else leaves the box white.
        const QImage shown = AfxCaptureWindow(box.m_hWnd);
        EXPECT_FALSE(shown.isNull());
        if (!shown.isNull()) {
            EXPECT_EQ(shown.pixelColor(56, 31) != QColor(Qt::white), row.pictureShown);
        }
        if (!row.pictureRequest.empty()) {
            const auto requested = http.RequestedPaths();
            EXPECT_EQ(std::count(requested.begin(), requested.end(), row.pictureRequest), 0);
        }
        EXPECT_EQ(Outside(), std::set<std::string>{});
        ReleaseProductList(list);
    });
}

INSTANTIATE_TEST_SUITE_P(Catalogues, HostileCatalogueTest, ::testing::ValuesIn(CatalogueRows()),
                         NumberedRowName<CatalogueRow>);

// Manifest names from the catalogue that would leave the temporary folder.
struct ManifestNameRow {
    std::string name; // the manifest name; "@ROOT@" stands for the test's folder
};

void PrintTo(const ManifestNameRow& row, std::ostream* out) { *out << row.name; }

class ManifestNameTest : public HostileTest, public ::testing::WithParamInterface<ManifestNameRow> {};

TEST_P(ManifestNameTest, IsAFailedTransferAndWritesNothing)
{
    const std::string climb = WithRoot(GetParam().name, m_scratch.Root());
    CatalogLeftovers leftovers;
    CWatchedDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        m_http.AddFile("/install/" + climb, "Good;files/good.txt;good.txt\r\n");
        CShellScript script;
        CProduct product(u"Tessaline", u"", CString::FromUtf8(climb), CString::FromUtf8(climb));
        DownloadProductFiles(&m_server, &product, ScratchFolder::Str(m_dest), &dlg, true);
        const auto boxes = script.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.ToUtf8(), "Error downloading file!\n" + climb + "\n" + GetTempFolder().ToUtf8() + ToSlashes(climb))
            << "a manifest name that leaves the temporary folder is a failed transfer";
        EXPECT_EQ(Outside(), std::set<std::string>{});
        EXPECT_FALSE(fs::exists(m_dest / "good.txt"));
    });
}

INSTANTIATE_TEST_SUITE_P(ManifestNames, ManifestNameTest,
                         ::testing::Values(ManifestNameRow{"..\\..\\escaped.txt"}, ManifestNameRow{"../escaped.txt"},
                                           ManifestNameRow{"@ROOT@/escaped.txt"}, ManifestNameRow{"C:escaped.txt"}),
                         NumberedRowName<ManifestNameRow>);

} // namespace
