// brevant-site manifest: a generated tree is listed, sorted, in the client's
// format; the client's own loader reads it back and the real client
// downloads every file byte for byte, whichever way the folders are named.
// Names a manifest line cannot carry, and links that leave the folder, are
// refused with nothing written.
#include "BuildPaths.h"
#include "CDItem.h"
#include "CProduct.h"
#include "CProductCD.h"
#include "CServerLocation.h"
#include "DeleteRecords.h"
#include "ManifestLine.h"
#include "ChildProgram.h"
#include "ScratchFolder.h"
#include "Sha256Hex.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace site_manifest {

namespace fs = std::filesystem;

// path below the folder (UTF-8, '/') -> bytes
using Tree = std::map<std::string, std::string>;

// Cuts each UTF-16 unit to its low byte, which is right only up to U+00FF: the two bytes C3 A9
// become the one byte E9, but U+20AC would come out as AC. Callers must therefore pass only text
// that Latin-1 can hold.
std::string Latin1(const std::string& utf8)
{
    std::string out;
    const CString text = CString::FromUtf8(utf8);
    for (const char16_t c : text.Str())
        out += static_cast<char>(c);
    return out;
}

// The root is made first, so that an empty tree still gives a folder.
void WriteTree(const fs::path& root, const Tree& tree)
{
    fs::create_directories(root);
    for (const auto& [path, bytes] : tree)
        ScratchFolder::Write(root / path, bytes);
}

// The manifest the tool must write for the tree: sorted by path, CR LF, Latin-1.
std::string ExpectedManifest(const Tree& tree, const std::string& prefix)
{
    // The key is the path with '/', not the finished line, which begins with the bare file name
    // and would sort by that. The order is by UTF-16 unit: "docs-link/guide.md" comes before
    // "docs/guide.md", because '-' is 0x2D and '/' is 0x2F.
    std::map<std::u16string, std::string> lines;
    for (const auto& [path, bytes] : tree) {
        std::string local = path;
        std::replace(local.begin(), local.end(), '/', '\\');
        const std::string name = fs::path(path).filename().string();
        // With the prefix "p", "docs/guide.md" becomes
        // "guide.md;p/docs/guide.md;docs\guide.md;sha256:" and the digest of its bytes.
        lines[std::u16string(CString::FromUtf8(path).Str())] =
            Latin1(name + ";" + prefix + "/" + path + ";" + local + ";sha256:" + Hex(bytes)) + "\r\n";
    }
    std::string text;
    for (const auto& [key, line] : lines)
        text += line;
    return text;
}

// Lets a unique_ptr own what the loader returns. DeleteRecords works on the list, so it has to run
// before the list itself is deleted.
struct ProductCDDeleter {
    void operator()(CProductCD* p) const
    {
        DeleteRecords(*p);
        delete p;
    }
};

// GoogleTest makes a new fixture object for each test, so each has its own m_scratch and may use
// folder names such as "product" again.
class ManifestTest : public ::testing::Test {
protected:
    // Relative folders in args are resolved from workDir, which is how the tests try one folder
    // under several names.
    ProgramResult Site(const std::vector<std::string>& args, const fs::path& workDir)
    {
        return RunToEnd(AsAScript(buildpaths::kBrevantSite, args, workDir));
    }

    ScratchFolder m_scratch{"site-manifest"};
};

// Goes in three steps, each resting on the one before: the tool's output is compared with the
// expected text, that text is served and parsed by the loader, and then the client downloads from
// the same server. The bytes that land are compared with the tree in memory, not with the files
// the tool read.
TEST_F(ManifestTest, AGeneratedTreeIsReadBackByTheClientsLoaderAndDownloadedByteForByte)
{
    // The seed differs from run to run; the trace prints it with a failure, and putting it here by
    // hand draws the same tree again.
    const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Fixed files for the cases that chance might miss: nested folders, spaces, accented names, an
    // empty file, and one of 12582915 bytes, an odd length that does not end on the edge of an
    // even-sized buffer.
    Tree tree = {
        {"readme.txt", "read me\r\n"},
        {"docs/manual/chapter 1.md", "# one\n"},
        {"docs/caf\xC3\xA9 cr\xC3\xA8me.txt", "Latin-1 name\n"},
        {"empty.dat", ""},
        {"bin/x86/large.bin", TestHttpServer::GeneratedBytes(0, 12 * 1024 * 1024 + 3)},
    };
    // Folders come from d0 to d2 only, so that files often share them. The number in "f" + i keeps
    // every path different, and as folders start with 'd' and files with 'f', no path can need one
    // name as both.
    for (int i = 0; i < 12; ++i) {
        std::string path;
        for (int level = std::uniform_int_distribution<int>(0, 3)(random); level > 0; --level)
            path += "d" + std::to_string(std::uniform_int_distribution<int>(0, 2)(random)) + "/";
        // Files 0, 3, 6 and 9 keep plain ASCII names; the other eight get an accented letter.
        path += "f" + std::to_string(i) + (i % 3 ? "\xC3\xA9" : "") + ".bin";
        tree[path] = TestHttpServer::GeneratedBytes(static_cast<std::uint64_t>(i) * 977,
                                                    std::uniform_int_distribution<std::size_t>(0, 70000)(random));
    }
    const fs::path product = m_scratch.Path("product");
    WriteTree(product, tree);
    fs::create_directory_symlink(product, m_scratch.Path("product-link"));
    const std::string expected = ExpectedManifest(tree, "files/product");

    // Every way of naming the folder gives the same manifest.
    struct Door {
        const char* name;
        std::string folder;
        fs::path workDir;
    };
    // The "." row runs inside the product folder itself, the others from the scratch root, where
    // "product" can be found by its relative name.
    const Door doors[] = {
        {"absolute", product.string(), m_scratch.Root()},
        {"relative", "product", m_scratch.Root()},
        {".", ".", product},
        {"through a link", m_scratch.Path("product-link").string(), m_scratch.Root()},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        // The prefix ends in '/' here while the expected text was built without it, so the tool
        // must join prefix and path with a single '/'.
        const ProgramResult result = Site({"manifest", door.folder, "--remote", "files/product/"}, door.workDir);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // Compared inside EXPECT_TRUE, so that a failure prints the output once instead of both
        // long texts.
        EXPECT_TRUE(result.out == expected) << result.out;
    }
    EXPECT_EQ(Site({"manifest", "--remote=files/product", "product"}, m_scratch.Root()).out, expected)
        << "the prefix joined to its option, before the folder";
    // Without --remote the prefix is the folder's own name.
    EXPECT_EQ(Site({"manifest", "product"}, m_scratch.Root()).out, ExpectedManifest(tree, "product"));

    // The client's own loader reads every entry back, digest and all.
    TestHttpServer http;
    for (const auto& [path, bytes] : tree)
        http.AddFile("/install/files/product/" + path, bytes);
    http.AddFile("/install/ProductList.txt", "Tessaline;none.bmp;cd.txt;cd.txt\r\n");
    // What is served is the expected text rather than the tool's output, so the loader and the
    // client are tested on a known manifest even when a comparison above has failed.
    http.AddFile("/install/cd.txt", expected);
    CServerLocation server;
    server.SetHost(CString::FromUtf8(http.HostPort()));
    // The manifest's remote paths count from this base: "files/product/readme.txt" is asked for as
    // "/install/files/product/readme.txt", the address given to AddFile above.
    server.SetBasePath(u"/install/");
    CProduct client(u"Tessaline", u"", u"cd.txt", u"cd.txt");
    const std::unique_ptr<CProductCD, ProductCDDeleter> items(client.LoadProductCD(&server, true));
    std::vector<std::string> read;
    // GetNext returns the item at pos and moves pos on; it turns null after the last item, which
    // ends the loop.
    for (POSITION pos = items->GetHeadPosition(); pos;) {
        const CDItem* item = items->GetNext(pos);
        // Each item is written out again as a manifest line, so a field the loader dropped,
        // swapped or decoded wrongly shows up as a line that differs. Names and paths go back to
        // Latin-1; the digest is plain ASCII and needs no conversion.
        read.push_back(Latin1(item->m_strName.ToUtf8()) + ";" + Latin1(item->m_strRemotePath.ToUtf8()) + ";" +
                       Latin1(item->m_strLocalPath.ToUtf8()) + ";sha256:" + item->m_strSha256.ToUtf8() + "\r\n");
    }
    std::vector<std::string> written;
    std::istringstream lines(expected);
    // getline removes only the '\n' and leaves the '\r' on the line, so adding "\n" restores the
    // full CR LF.
    for (std::string line; std::getline(lines, line);)
        written.push_back(line + "\n");
    EXPECT_EQ(read, written);

    // The real client downloads every file, byte for byte, into every kind of folder.
    fs::create_directories(m_scratch.Path("dest-link-target"));
    fs::create_directory_symlink(m_scratch.Path("dest-link-target"), m_scratch.Path("dest-link"));
    fs::create_directories(m_scratch.Path("dest-dot"));
    fs::create_directories(m_scratch.Path("dest-absolute"));
    fs::create_directories(m_scratch.Path("dest-relative"));
    // Each row has a folder of its own, so a file found there cannot be left over from another
    // row's download.
    const Door destinations[] = {
        {"absolute", m_scratch.Path("dest-absolute").string(), m_scratch.Root()},
        {"relative", "dest-relative", m_scratch.Root()},
        {".", ".", m_scratch.Path("dest-dot")},
        {"through a link", m_scratch.Path("dest-link").string(), m_scratch.Root()},
    };
    // Runs parallel to destinations: landed[i] is the real folder behind row i, so a row added to
    // one needs its partner in the other. For the last row that is the link's target.
    const fs::path landed[] = {m_scratch.Path("dest-absolute"), m_scratch.Path("dest-relative"),
                               m_scratch.Path("dest-dot"), m_scratch.Path("dest-link-target")};
    for (std::size_t i = 0; i < std::size(destinations); ++i) {
        SCOPED_TRACE(destinations[i].name);
        const ProgramResult result =
            RunToEnd(AsAScript(buildpaths::kBrevant, {"--server", http.HostPort(), "--download", "cd", "--to", destinations[i].folder},
                       destinations[i].workDir));
        EXPECT_EQ(result.status, 0) << result.err;
        for (const auto& [path, bytes] : tree) {
            SCOPED_TRACE(path);
            // EXPECT_TRUE keeps the bytes of a large file out of the failure message.
            EXPECT_TRUE(ScratchFolder::Read(landed[i] / path) == bytes);
        }
    }
}

// One file can be reached by three paths and must be listed three times with the same digest. The
// expected tree therefore holds the linked paths as if they were ordinary files.
TEST_F(ManifestTest, LinksInsideAreFollowedAndListedUnderTheirOwnPath)
{
    const fs::path product = m_scratch.Path("product");
    WriteTree(product, {{"docs/guide.md", "guide"}, {"readme.txt", "read me"}});
    // Link targets are resolved from the folder that holds the link, here product, whatever the
    // working directory is.
    fs::create_symlink("docs/guide.md", product / "guide-link.md");
    fs::create_directory_symlink("docs", product / "docs-link");
    const ProgramResult result = Site({"manifest", "product", "--remote", "p"}, m_scratch.Root());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, ExpectedManifest({{"docs/guide.md", "guide"},
                                            {"docs-link/guide.md", "guide"},
                                            {"guide-link.md", "guide"},
                                            {"readme.txt", "read me"}},
                                           "p"));
}

// What no manifest line can carry: refused, naming the file, nothing written.
TEST_F(ManifestTest, NamesALineCannotCarryAndLinksThatLeaveAreRefusedWithNothingWritten)
{
    // A row's make adds one offending entry to a product folder that is otherwise fine. Its named
    // text is compared only as the start of the message, so the wording of the reason stays free
    // unless the row spells it out.
    struct Row {
        const char* name;
        std::function<void(const fs::path& product, const fs::path& outside)> make;
        std::string named; // the path below the folder, as the message starts
    };
    // The named texts are what the terminal should show: the ESC byte is expected as the four
    // characters \x1b and the lone byte E9 as \xe9, while a valid euro sign appears as itself.
    const Row rows[] = {
        {"a ';'", [](const fs::path& p, const fs::path&) { ScratchFolder::Write(p / "a;b.txt", "x"); }, "a;b.txt"},
        {"a '\\'", [](const fs::path& p, const fs::path&) { ScratchFolder::Write(p / "a\\b.txt", "x"); }, "a\\b.txt"},
        {"a control character", [](const fs::path& p, const fs::path&) { ScratchFolder::Write(p / "a\x1b[1mb", "x"); },
         "a\\x1b[1mb"},
        {"a character Latin-1 cannot hold",
         [](const fs::path& p, const fs::path&) { ScratchFolder::Write(p / "docs/\xE2\x82\xAC.txt", "x"); },
         "docs/\xE2\x82\xAC.txt"},
        {"bytes that are not UTF-8", [](const fs::path& p, const fs::path&) { ScratchFolder::Write(p / "a\xE9.txt", "x"); },
         "a\\xe9.txt: the name is not UTF-8"},
        {"a folder with a ';'", [](const fs::path& p, const fs::path&) { ScratchFolder::Write(p / "v;1/a.txt", "x"); },
         "v;1/a.txt"},
        {"a '#' that would end the address",
         [](const fs::path& p, const fs::path&) { ScratchFolder::Write(p / "#notes.txt", "x"); }, "#notes.txt"},
        {"a '?'", [](const fs::path& p, const fs::path&) { ScratchFolder::Write(p / "why?.txt", "x"); }, "why?.txt"},
        {"a '%'", [](const fs::path& p, const fs::path&) { ScratchFolder::Write(p / "100%.txt", "x"); }, "100%.txt"},
        {"a link to a file outside",
         [](const fs::path& p, const fs::path& o) { fs::create_symlink(o / "secret.txt", p / "secret.txt"); },
         "secret.txt"},
        {"a relative link that climbs out",
         [](const fs::path& p, const fs::path&) { fs::create_symlink("../outside/secret.txt", p / "docs/up.txt"); },
         "docs/up.txt"},
        {"a link to a folder outside",
         [](const fs::path& p, const fs::path& o) { fs::create_directory_symlink(o, p / "more"); }, "more"},
        {"a link that leads nowhere",
         [](const fs::path& p, const fs::path&) { fs::create_symlink("missing.txt", p / "dangling.txt"); },
         "dangling.txt"},
        {"a link to a folder that holds it",
         [](const fs::path& p, const fs::path&) { fs::create_directory_symlink("..", p / "docs/loop"); }, "docs/loop"},
        {"a link to itself", [](const fs::path& p, const fs::path&) { fs::create_symlink("self", p / "self"); },
         "self"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path product = m_scratch.Path("product");
        const fs::path outside = m_scratch.Path("outside");
        // Without this the entries of earlier rows would stay, and a refusal could be owed to one
        // of them.
        fs::remove_all(product);
        // Two files that could be listed are there in each row, so an empty output shows that the
        // tool held back good lines too.
        WriteTree(product, {{"readme.txt", "fine"}, {"docs/guide.md", "fine"}});
        WriteTree(outside, {{"secret.txt", "not for the site"}});
        row.make(product, outside);
        const ProgramResult result = Site({"manifest", "product"}, m_scratch.Root());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "") << "nothing written";
        // One line, the path as the publisher typed it, whatever refused it.
        EXPECT_EQ(result.err.rfind("brevant-site: product/" + row.named, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.find("\x1b"), std::string::npos) << "control characters are shown escaped";
    }
}

// The walk goes by descriptors: a tree far deeper than one path call takes
// is listed all the same.
TEST_F(ManifestTest, ATreeDeeperThanAPathCallTakesIsListed)
{
    const fs::path product = m_scratch.Path("deep");
    // 700 levels of nine letters and a '/' make 7000 bytes, above the 4096 that Linux takes in one
    // path, while each name alone is far below the limit of 255.
    const std::vector<std::string> levels(700, std::string(9, 'd'));
    fs::create_directories(product);
    int fd = ::open(product.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each level is made and opened relative to the one above, so no call sees the long path. The
    // upper descriptor is closed as soon as the lower one is open, so the depth does not use up
    // descriptors.
    for (const std::string& level : levels) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0700), 0);
        const int below = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(below, 0);
        fd = below;
    }
    const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0600);
    ::close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);

    const ProgramResult result = Site({"manifest", "deep", "--remote", "p"}, m_scratch.Root());
    // An error may quote a path of some 7000 bytes, so only its first 400 are printed. This is an
    // ASSERT because the output means nothing after a failed run.
    ASSERT_EQ(result.status, 0) << result.err.substr(0, 400);
    std::string below;
    for (const std::string& level : levels)
        below += level + "/";
    below += "f.txt";
    std::string local = below;
    std::replace(local.begin(), local.end(), '/', '\\');
    // Built by hand, as ExpectedManifest needs a Tree and this one was never written from one. The
    // single file gives a single line, and the folders themselves get none.
    EXPECT_EQ(result.out, "f.txt;p/" + below + ";" + local + ";sha256:" + Hex("deep") + "\r\n");
    // Too deep for the scratch folder's own removal; rm walks by descriptors too.
    EXPECT_EQ(RunToEnd(AsAScript("/bin/rm", {"-rf", "deep"}, m_scratch.Root())).status, 0);
}

// Status 2 stands for a wrong command line, as against status 1 for a folder whose names or links
// are refused. The rows cover a missing command or folder, a folder that does not exist or is a
// file, an option without its value or given twice, a second folder and an unknown option.
TEST_F(ManifestTest, BadUsageEndsWithStatusTwo)
{
    // Has to exist, so that its row fails for not being a folder rather than for being missing.
    ScratchFolder::Write(m_scratch.Path("file.txt"), "x");
    const std::vector<std::vector<std::string>> rows = {
        {},
        {"manifest"},
        {"manifest", "none"},
        {"manifest", "file.txt"},
        {"manifest", ".", "--remote"},
        {"manifest", ".", "--remote", "a", "--remote", "b"},
        {"manifest", ".", "other"},
        {"manifest", ".", "--recursive"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProgramResult result = Site(args, m_scratch.Root());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("brevant-site: ", 0), 0u) << result.err;
    }
}

// Over seeded random trees: every file is listed exactly once, in order,
// with its digest, or, when any name cannot be written, nothing is.
TEST_F(ManifestTest, OverRandomTreesEveryFileIsListedOnceOrNothingIsWritten)
{
    const unsigned base = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Mostly names a line can carry, now and then one it cannot.
    const std::vector<std::string> pieces = {"a", "b", "Z", "0", "-", "_", ".", " ", "\xC3\xA9", "\xC3\xBF", "\xC2\xA0",
                                             "x", "y", "~", "!", "(", "[", ";", "\\", "\x7f", "\xE2\x82\xAC"};
    for (unsigned round = 0; round < 12; ++round) {
        // To replay a failure the seed alone is not enough: whether bad pieces may be drawn
        // depends on the round being odd, not on the seed.
        const unsigned seed = base + round;
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const bool allowBad = round % 2 == 1;
        // Relies on the four pieces a line cannot carry being the last in the list: even rounds
        // draw from the first 17 of 21, odd rounds from all. New good pieces belong before the
        // ";".
        const std::size_t usable = allowBad ? pieces.size() : pieces.size() - 4;
        const auto name = [&] {
            // The leading "n" keeps a name from being "." or "..", which the pieces alone could
            // form.
            std::string n = "n";
            for (int i = std::uniform_int_distribution<int>(1, 6)(random); i > 0; --i)
                n += pieces[std::uniform_int_distribution<std::size_t>(0, usable - 1)(random)];
            return n;
        };
        Tree tree;
        for (int i = std::uniform_int_distribution<int>(1, 25)(random); i > 0; --i) {
            std::string path;
            for (int level = std::uniform_int_distribution<int>(0, 3)(random); level > 0; --level)
                path += name() + "/";
            path += name();
            // Skips a path already drawn and one that would need a name to be both file and
            // folder: with "na/nb" in the tree "na" is dropped, and the other way round. The added
            // '/' keeps "na" and "nab" from counting as a clash. The first path is never skipped,
            // so the tree is not empty.
            if (tree.count(path) || std::any_of(tree.begin(), tree.end(), [&](const auto& f) {
                    return f.first.rfind(path + "/", 0) == 0 || path.rfind(f.first + "/", 0) == 0;
                }))
                continue;
            tree[path] = TestHttpServer::GeneratedBytes(seed, std::uniform_int_distribution<std::size_t>(0, 3000)(random));
        }
        // Decided from the tree as drawn, not from allowBad, since an odd round may happen to draw
        // only good pieces and must then be listed in full.
        const bool bad = std::any_of(tree.begin(), tree.end(), [](const auto& f) {
            for (const char* refused : {";", "\\", "\x7f", "\xE2\x82\xAC"})
                if (f.first.find(refused) != std::string::npos)
                    return true;
            return false;
        });
        const fs::path product = m_scratch.Path("random");
        fs::remove_all(product);
        WriteTree(product, tree);
        const ProgramResult result = Site({"manifest", product.string(), "--remote", "r"}, m_scratch.Root());
        // One bad name among up to 25 files is enough to hold back the whole list.
        // ExpectedManifest is called only in the other branch, where every name fits in Latin-1.
        if (bad) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_TRUE(result.out == ExpectedManifest(tree, "r")) << result.out;
        }
    }
}

} // namespace site_manifest
