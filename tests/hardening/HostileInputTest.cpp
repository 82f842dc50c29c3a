// Hostile manifests and catalogues through the real loaders and the job.
// Whatever the server sends, each line gives a plain outcome (the entry fails
// with the normal message, or the line counts as the format says) and
// nothing is written outside the destination folder or the temporary folder.
#include "BmpFiles.h"
#include "CProduct.h"
#include "CServerLocation.h"
#include "CatalogContext.h"
#include "DeleteRecords.h"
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
#include <map>
#include <random>
#include <variant>

namespace {

using namespace hardening;

enum class Outcome {
    FailsAtHostile, // the normal failure message for the hostile entry, and it is never fetched
    Either,         // completes, or fails one entry with the normal message
};

struct HostileLine {
    std::string name;
    std::string line; // without its line end
    Outcome outcome;
    std::string local; // the hostile entry's local path, for the expected message
};

std::string ToBackslashes(std::string s)
{
    std::replace(s.begin(), s.end(), '/', '\\');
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

std::vector<HostileLine> HostileLines(const fs::path& scratchRoot)
{
    std::vector<HostileLine> rows;
    auto entry = [&](std::string name, std::string local, std::string remote = "files/escaped.txt") {
        const Outcome outcome = LandsInside(local) ? Outcome::Either : Outcome::FailsAtHostile;
        rows.push_back({std::move(name), "Hostile;" + remote + ";" + local, outcome, local});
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
    entry("absolute /", (scratchRoot / "escaped.txt").string());
    entry("absolute \\", ToBackslashes((scratchRoot / "escaped.txt").string()));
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
    std::vector<ShellMessageBoxRecord> RunJob(CWatchedDlg& dlg, const std::string& manifest)
    {
        m_http.AddFile("/install/cd.txt", manifest);
        return RunPublishedJob(dlg);
    }

    // The same with a manifest the server makes as it sends it: a body of
    // hundreds of megabytes is neither built nor copied whole.
    std::vector<ShellMessageBoxRecord> RunJob(CWatchedDlg& dlg, const Repeat& manifest)
    {
        m_http.AddProvidedFile("/install/cd.txt", TestHttpServer::RepeatedSize(manifest.head, manifest.count, manifest.tail),
                               TestHttpServer::Repeated(manifest.head, manifest.fill, manifest.count, manifest.tail));
        return RunPublishedJob(dlg);
    }

    std::vector<ShellMessageBoxRecord> RunPublishedJob(CWatchedDlg& dlg)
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
        return "Error downloading file!\n" + name + "\n" + m_dest.string() + "\\" + local;
    }

    ScratchFolder m_scratch;
    TestHttpServer m_http;
    CServerLocation m_server;
    CTestApp m_app;
    fs::path m_dest;
};

TEST_F(HostileTest, HostileManifestLinesFailPlainlyAndWriteNothingOutside)
{
    const auto rows = HostileLines(m_scratch.Root());
    int tried = 0;
    CatalogLeftovers leftovers;
    CWatchedDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        for (const HostileLine& row : rows) {
            SCOPED_TRACE(row.name.substr(0, 120));
            ++tried;
            const auto before = m_http.RequestedPaths().size();
            const std::string manifest =
                "Good;files/good.txt;good.txt\r\n" + row.line + "\r\nAfter;files/after.txt;after.txt\r\n";
            const auto boxes = RunJob(dlg, manifest);
            ASSERT_EQ(boxes.size(), 1u);
            const std::string text = boxes[0].text.ToUtf8();
            const auto requested = m_http.RequestedPaths();
            const bool hostileFetched = std::count(requested.begin() + static_cast<long>(before), requested.end(),
                                                   "/install/files/escaped.txt") > 0;
            if (row.outcome == Outcome::FailsAtHostile) {
                // The message holds the local path as the manifest gave it, up to a NUL.
                const std::string shown = row.local.substr(0, row.local.find('\0'));
                EXPECT_EQ(text, FailureText("Hostile", CString::FromLatin1(shown).ToUtf8()));
                EXPECT_FALSE(hostileFetched) << "a path that leaves the folder is never fetched";
            } else {
                EXPECT_TRUE(text == "Download complete" || text.rfind("Error downloading file!\nHostile\n", 0) == 0)
                    << text.substr(0, 200);
            }
            EXPECT_EQ(Outside(), std::set<std::string>{});
            for (const std::string& f : FilesBelow(m_scratch.Root()))
                EXPECT_FALSE(IsTransferLeftover(f)) << f.substr(0, 200);
        }
    });
    std::printf("hostile manifest lines tried: %d\n", tried);
}

TEST_F(HostileTest, HugeAndGarbageManifestsEndPlainly)
{
    std::mt19937 rng(20261215);
    std::string garbage(1 << 20, '\0');
    for (char& c : garbage)
        c = static_cast<char>(rng());
    std::string many;
    for (int i = 1; i <= 100000; ++i) {
        const std::string n = std::to_string(i);
        many += "Entry " + n + ";" + (i == 3 ? "files/missing.bin" : "files/good.txt") + ";many\\f" + n + ".txt\n";
    }
    std::string deepest;
    for (int i = 0; i < 500000; ++i)
        deepest += "a\\";
    deepest += "x.txt";
    struct Row {
        const char* name;
        std::variant<std::string, Repeat> manifest;
        std::string expectedBox; // empty: either outcome
        std::string status;      // the status line left shown, when it fails
    };
    const Row rows[] = {
        {"100,000 entries, the third missing", many, FailureText("Entry 3", "many\\f3.txt"), "File: 3 of 100000"},
        {"one line of 100 MB", Repeat{"", 'N', 100 << 20, ";files/good.txt;big-name.txt"}, "Download complete", ""},
        {"100 MB of separators", Repeat{"", ';', 100 << 20, ""}, FailureText("", ""), "File: 1 of 1"},
        {"1 MB of binary garbage", garbage, "", ""},
        {"a local path of half a million folders", "Deep;files/good.txt;" + deepest, FailureText("Deep", deepest),
         "File: 1 of 1"},
        {"a 0x1A byte ends the text before a hostile line",
         "Good;files/good.txt;good.txt\n\x1aHostile;files/escaped.txt;..\\..\\..\\escaped.txt\n", "Download complete",
         ""},
    };
    CatalogLeftovers leftovers;
    CWatchedDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const auto boxes = std::visit([&](const auto& manifest) { return RunJob(dlg, manifest); }, row.manifest);
            ASSERT_EQ(boxes.size(), 1u);
            const std::string text = boxes[0].text.ToUtf8();
            if (!row.expectedBox.empty()) {
                EXPECT_EQ(text.substr(0, 300), row.expectedBox.substr(0, 300));
            } else {
                EXPECT_TRUE(text == "Download complete" || text.rfind("Error downloading file!\n", 0) == 0);
            }
            if (!row.status.empty()) {
                EXPECT_EQ(dlg.m_status.GetWindowText().ToUtf8(), row.status);
            }
            EXPECT_EQ(Outside(), std::set<std::string>{});
        }
    });
    EXPECT_EQ(ScratchFolder::Read(m_dest / "many" / "f2.txt"), "good");
    EXPECT_FALSE(fs::exists(m_dest / "many" / "f4.txt"));
    EXPECT_EQ(ScratchFolder::Read(m_dest / "big-name.txt"), "good");
}

std::string Bmp(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(HostileTest, HostileCataloguesAndPicturesStayInTheTemporaryFolderAndShowNothingBroken)
{
    const std::string good = Bmp(MakeQuadrantBmp(40, 30, BmpLayout::Rgb24BottomUp));
    std::string truncated = good.substr(0, good.size() / 2);
    std::string garbage(4096, '\0');
    std::mt19937 rng(7);
    for (char& c : garbage)
        c = static_cast<char>(rng());
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(64, '\0');

    struct Row {
        std::string name;
        std::string catalogue;
        std::map<std::string, std::string> files; // server path below /install/ -> bytes
        int products;
        bool pictureShown;
        std::string pictureRequest; // a path the server must never see, or empty
    };
    auto line = [](const std::string& picture) { return "Tessaline;" + picture + ";cd.txt;prod.txt\r\n"; };
    std::vector<Row> rows = {
        {"a good bitmap", line("pic.bmp"), {{"pic.bmp", good}}, 1, true, ""},
        {"not a bitmap (PNG)", line("pic.bmp"), {{"pic.bmp", png}}, 1, false, ""},
        {"not a bitmap (text)", line("pic.bmp"), {{"pic.bmp", "hello"}}, 1, false, ""},
        {"a truncated bitmap", line("pic.bmp"), {{"pic.bmp", truncated}}, 1, false, ""},
        {"an oversized bitmap", line("pic.bmp"), {{"pic.bmp", Bmp(MakeBmpHeader(100000, 100000, 24, 0))}}, 1, false, ""},
        {"the largest side with no pixels", line("pic.bmp"), {{"pic.bmp", Bmp(MakeBmpHeader(32768, -32768, 32, 0))}}, 1,
         false, ""},
        {"garbage named .bmp", line("pic.bmp"), {{"pic.bmp", garbage}}, 1, false, ""},
        {"an empty picture", line("pic.bmp"), {{"pic.bmp", ""}}, 1, false, ""},
        {"100,000 lines of another family", std::string(), {}, 0, false, ""},
        {"one line of 100 MB", std::string(100 << 20, 'T'), {}, 0, false, ""},
        {"binary garbage", garbage + garbage, {}, 0, false, ""},
        {"NUL bytes in a product line", std::string("Tessaline\0;pic.bmp;cd.txt;prod.txt\r\n", 36), {{"pic.bmp", good}}, 0,
         false, ""},
    };
    for (int i = 0; i < 100000; ++i)
        rows[8].catalogue += "Other;p" + std::to_string(i) + ".bmp;cd;prod\n";
    for (const std::string& climb :
         {std::string("..\\..\\escaped.bmp"), std::string("../escaped.bmp"), std::string("sub\\..\\..\\escaped.bmp"),
          (m_scratch.Root() / "escaped.bmp").string(), ToBackslashes((m_scratch.Root() / "escaped.bmp").string()),
          std::string("\\\\server\\share\\escaped.bmp"), std::string("C:\\escaped.bmp"), std::string("C:escaped.bmp")})
        rows.push_back({"picture name " + climb, line(climb), {{"escaped.bmp", good}}, 1, false, "/install/escaped.bmp"});

    int tried = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++tried;
        CPictureDialog pictureDlg;
        pictureDlg.RunWith([&] {
            TestHttpServer http;
            http.AddFile("/install/ProductList.txt", row.catalogue);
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
                std::thread catalogue([&] { CatalogThreadProc(&context); });
                catalogue.join();
            }
            CProductList* list = context.m_pProductList.load();
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->GetCount(), row.products);
            // Painting whatever was handed over neither crashes nor hangs; only a
            // whole bitmap shows, anything else leaves the box white.
            const QImage shown = AfxCaptureWindow(box.m_hWnd);
            ASSERT_FALSE(shown.isNull());
            EXPECT_EQ(shown.pixelColor(56, 31) != QColor(Qt::white), row.pictureShown);
            if (!row.pictureRequest.empty()) {
                const auto requested = http.RequestedPaths();
                EXPECT_EQ(std::count(requested.begin(), requested.end(), row.pictureRequest), 0);
            }
            EXPECT_EQ(Outside(), std::set<std::string>{});
            DeleteRecords(*list);
            delete list;
        });
    }

    CatalogLeftovers leftovers;
    CWatchedDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        // Manifest names from the catalogue that would leave the temporary folder.
        for (const std::string& climb : {std::string("..\\..\\escaped.txt"), std::string("../escaped.txt"),
                                         (m_scratch.Root() / "escaped.txt").string(), std::string("C:escaped.txt")}) {
            SCOPED_TRACE("manifest name " + climb);
            ++tried;
            m_http.AddFile("/install/" + climb, "Good;files/good.txt;good.txt\r\n");
            CShellScript script;
            CProduct product(u"Tessaline", u"", CString::FromUtf8(climb), CString::FromUtf8(climb));
            DownloadProductFiles(&m_server, &product, ScratchFolder::Str(m_dest), &dlg, true);
            const auto boxes = script.MessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.ToUtf8(), "Error downloading file!\n" + climb + "\n" + (GetTempFolder().ToUtf8() + climb))
                << "a manifest name that leaves the temporary folder is a failed transfer";
            EXPECT_EQ(Outside(), std::set<std::string>{});
            EXPECT_FALSE(fs::exists(m_dest / "good.txt"));
        }
    });
    std::printf("hostile catalogues, pictures and manifest names tried: %d\n", tried);
}

} // namespace
