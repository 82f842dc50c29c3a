// brevant-site check on broken sites, one row per kind of problem: each row
// breaks a good site in one way and names the exact FILE:LINE and kind of
// every line the check must print, and its exit status. Every row runs on
// the folder and on the same files served from loopback.
#include "BmpFiles.h"
#include "BuildPaths.h"
#include "RowName.h"
#include "ChildProgram.h"
#include "ScratchFolder.h"
#include "Sha256Hex.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

namespace site_check {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>; // path below the site's root -> bytes

// The check prints a file by its last part alone, so the bytes under install/cd.txt turn up in a
// row as cd.txt:2.
const std::string kCatalog = "install/ProductList.txt";
const std::string kPicture = "install/pic.bmp";
const std::string kCD = "install/cd.txt";
const std::string kProduct = "install/prod.txt";
const std::string kReadme = "install/files/readme.txt";
const std::string kGuide = "install/files/docs/guide.md";

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The digest covers the same nine bytes that GoodSite stores under kReadme. Change one without the
// other and the rows that keep this line get an error at cd.txt:1.
const std::string kReadmeLine = "Read me;files/readme.txt;readme.txt;sha256:" + Hex("read me\r\n") + "\r\n";

Files GoodSite()
{
    return {
        {kCatalog, "# Family;Picture;CD manifest;Product manifest\r\nTessaline;pic.bmp;cd.txt;prod.txt\r\n"},
        {kPicture, AsText(MakeSolidBmp(8, 6, QColor(200, 30, 30)))},
        {kCD, kReadmeLine + "Guide;files/docs/guide.md;docs\\guide.md\r\n"},
        {kProduct, "Read me;files/readme.txt;readme.txt\r\n"},
        {kReadme, "read me\r\n"},
        {kGuide, "# guide\n"},
    };
}

void SetGuideLine(Files& f, const std::string& line) { f[kCD] = kReadmeLine + line + "\r\n"; }

// Folders of 99-byte names, at least this many bytes with their '\\'.
std::string Folders(std::size_t atLeast)
{
    std::string folders;
    // Each round adds 100 bytes, so the length comes out as a whole hundred: 4096 takes 41 rounds
    // and gives 4100 bytes, 3000 takes 30 and gives exactly 3000. A 99-byte name fits the usual
    // 255-byte limit for one level, so it is the path as a whole that is long.
    while (folders.size() < atLeast)
        folders += std::string(99, 'd') + "\\";
    return folders;
}

// One way to break the site and what the check must say about it. The rows fill the members by
// position, so a new member belongs at the end with a default. The name becomes part of a test
// name, and GoogleTest refuses two alike.
struct CheckRow {
    const char* name;
    std::function<void(Files&)> breakIt;
    // "FILE:LINE: kind" of every error and warning, in any order.
    std::vector<std::string> expected;
    // In the table a single error is enough for 1, while warnings alone leave 0.
    int status;
    // The line of the product a download takes; 0 when there is none.
    int downloadLine = 2;
};

// GoogleTest finds this through the row's namespace and prints the name in a failure; without it
// the row would appear as raw bytes.
void PrintTo(const CheckRow& row, std::ostream* out) { *out << row.name; }

// Each row runs both ways with the same expectations, so a place holds just a file name and a
// line, or the name alone when no line is to blame. What a catalogue line points to, such as a
// missing picture or manifest, is reported at that catalogue line.
const std::vector<CheckRow>& Rows()
{
    static const std::vector<CheckRow> rows = {
        {"a good site", [](Files&) {}, {}, 0},
        {"the catalogue missing", [](Files& f) { f.erase(kCatalog); }, {"ProductList.txt: error"}, 1, 0},
        {"no product of the family", [](Files& f) { f[kCatalog] = "Orvane;pic.bmp;cd.txt;prod.txt\r\n"; },
         {"ProductList.txt: error"}, 1, 0},
        {"a byte-order mark hides the first line",
         [](Files& f) { f[kCatalog] = "\xEF\xBB\xBFTessaline;pic.bmp;cd.txt;prod.txt\r\n"; },
         {"ProductList.txt:1: error", "ProductList.txt: error"}, 1, 0},
        {"the family in another letter case",
         [](Files& f) { f[kCatalog] += "tessaline;pic.bmp;cd.txt;prod.txt\r\n"; }, {"ProductList.txt:3: warning"}, 0},
        {"the family with a blank", [](Files& f) { f[kCatalog] += "Tessaline ;pic.bmp;cd.txt;prod.txt\r\n"; },
         {"ProductList.txt:3: warning"}, 0},
        {"a product line with too few fields", [](Files& f) { f[kCatalog] = "#\r\nTessaline;pic.bmp;cd.txt\r\n"; },
         {"ProductList.txt:2: error", "ProductList.txt:2: error"}, 1},
        {"the picture missing", [](Files& f) { f.erase(kPicture); }, {"ProductList.txt:2: error"}, 1},
        {"the picture a PNG file", [](Files& f) { f[kPicture] = "\x89PNG\r\n\x1a\n" + std::string(100, 'x'); },
         {"ProductList.txt:2: error"}, 1},
        {"the picture beyond the decoder's limits",
         [](Files& f) { f[kPicture] = AsText(MakeBmpHeader(100000, 1, 24, 0)) + std::string(300000, '\0'); },
         {"ProductList.txt:2: error"}, 1},
        {"the picture in a folder",
         [](Files& f) {
             f["install/pics/pic.bmp"] = f[kPicture];
             f[kCatalog] = "#\r\nTessaline;pics/pic.bmp;cd.txt;prod.txt\r\n";
         },
         {"ProductList.txt:2: error"}, 1},
        {"the CD manifest missing", [](Files& f) { f.erase(kCD); }, {"ProductList.txt:2: error"}, 1},
        {"the product manifest missing", [](Files& f) { f.erase(kProduct); }, {"ProductList.txt:2: error"}, 1},
        {"an entry with too few fields", [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md"); },
         {"cd.txt:2: error"}, 1},
        {"a blank line", [](Files& f) { f[kCD] = kReadmeLine + "\r\nGuide;files/docs/guide.md;docs\\guide.md\r\n"; },
         {"cd.txt:2: error"}, 1},
        {"an absolute local path", [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;\\docs\\guide.md"); },
         {"cd.txt:2: error"}, 1},
        {"a local path with a drive", [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;C:\\guide.md"); },
         {"cd.txt:2: error"}, 1},
        {"a local path that climbs out",
         [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;docs\\..\\..\\guide.md"); }, {"cd.txt:2: error"},
         1},
        {"a slash where a folder is meant", [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;docs/guide.md"); },
         {"cd.txt:2: error"}, 1},
        {"a slash below a folder an earlier entry made",
         [](Files& f) {
             f[kCD] = kReadmeLine + "Guide;files/docs/guide.md;docs\\guide.md\r\nCopy;files/docs/guide.md;docs/copy.md\r\n";
         },
         {"cd.txt:3: warning"}, 0},
        {"the same local path twice", [](Files& f) { f[kCD] += "Again;files/readme.txt;readme.txt\r\n"; },
         {"cd.txt:3: warning"}, 0},
        {"a remote file missing", [](Files& f) { f.erase(kGuide); f["install/files/docs/other.md"] = "x"; },
         {"cd.txt:2: error"}, 1},
        {"a remote file that is a folder", [](Files& f) { SetGuideLine(f, "Guide;files/docs;docs\\guide.md"); },
         {"cd.txt:2: error"}, 1},
        {"a remote path its address cannot carry",
         [](Files& f) {
             // A # starts the fragment of a URL and is not sent to the server. The file is there
             // under that name, so its absence cannot be the reason for the error.
             f["install/files/docs/a#b.md"] = "x";
             SetGuideLine(f, "Guide;files/docs/a#b.md;docs\\guide.md");
         },
         {"cd.txt:2: error"}, 1},
        {"a digest that does not match", [](Files& f) { f[kReadme] = "read me\r\r"; }, {"cd.txt:1: error"}, 1},
        {"a malformed digest field",
         [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;docs\\guide.md;sha256:" + Hex("x").substr(1)); },
         {"cd.txt:2: warning"}, 0},
        {"a local path that is the folder itself", [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;."); },
         {"cd.txt:2: error"}, 1},
        {"a local path that ends with a backslash",
         [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;docs\\"); }, {"cd.txt:2: error"}, 1},
        {"a local path that ends with a dot", [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;docs\\."); },
         {"cd.txt:2: error"}, 1},
        {"a local path that ends with two dots",
         [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;docs\\x\\.."); }, {"cd.txt:2: error"}, 1},
        {"a level too long for a file system once in UTF-8",
         [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;docs\\" + std::string(200, '\xE9')); },
         {"cd.txt:2: error"}, 1},
        {"folders too long for one file call",
         [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;" + Folders(4096) + "guide.md"); },
         {"cd.txt:2: error"}, 1},
        {"a long local path leaves little room for the user's folder",
         [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;" + Folders(3000) + "guide.md"); },
         {"cd.txt:2: warning"}, 0},
        {"a control character in a local path",
         [](Files& f) { SetGuideLine(f, "Guide;files/docs/guide.md;docs\\gu\x1bide.md"); }, {"cd.txt:2: warning"}, 0},
        {"a file where a later entry needs a folder",
         [](Files& f) { f[kCD] = kReadmeLine + "Guide;files/docs/guide.md;docs\r\nCopy;files/docs/guide.md;docs\\copy.md\r\n"; },
         {"cd.txt:3: error"}, 1},
        {"a folder where a later entry writes a file",
         [](Files& f) { f[kCD] = kReadmeLine + "Guide;files/docs/guide.md;docs\\copy.md\r\nCopy;files/docs/guide.md;docs\r\n"; },
         {"cd.txt:3: error"}, 1},
        {"a remote path from the server's root", [](Files& f) { SetGuideLine(f, "Guide;/files/docs/guide.md;docs\\guide.md"); },
         {}, 0},
        {"a remote path that ends with a slash",
         [](Files& f) { SetGuideLine(f, "Guide;files/docs/;docs\\guide.md"); }, {"cd.txt:2: error"}, 1},
        {"a broken entry of a product no download takes",
         [](Files& f) {
             f[kCatalog] += "Tessaline;pic.bmp;more.txt;more.txt\r\n";
             f["install/more.txt"] = "Guide;files/docs/missing.md;docs\\guide.md\r\nNo local;files/readme.txt;\r\n";
         },
         {"more.txt:1: warning", "more.txt:2: warning"}, 0},
        {"a missing manifest of a product no download takes",
         [](Files& f) { f[kCatalog] += "Tessaline;pic.bmp;more.txt;prod.txt\r\nTessaline;pic.bmp;cd.txt\r\n"; },
         {"ProductList.txt:3: warning", "ProductList.txt:4: warning", "ProductList.txt:4: warning"}, 0},
        {"the last product's picture stays on screen",
         [](Files& f) { f[kCatalog] += "Tessaline;gone.bmp;cd.txt;prod.txt\r\n"; }, {"ProductList.txt:3: error"}, 1},
        {"an earlier product's picture is soon replaced",
         [](Files& f) { f[kCatalog] = "Tessaline;gone.bmp;cd.txt;prod.txt\r\nTessaline;pic.bmp;cd.txt;prod.txt\r\n"; },
         {"ProductList.txt:1: warning"}, 0, 1},
        {"the first of two products is the one downloaded",
         [](Files& f) { f[kCatalog] = "Tessaline;pic.bmp;cd.txt;prod.txt\r\n#\r\nTessaline;pic.bmp;cd.txt;prod.txt\r\n"; },
         {}, 0, 1},
    };
    return rows;
}

enum class Via { Folder, Server };

struct Printed {
    std::vector<std::string> problems; // "FILE:LINE: kind", errors and warnings
    std::vector<std::string> notes;
    std::string summary;
};

// Tries the kinds in turn, cuts the line at the first one found and drops the message, so the rows
// do not depend on its wording. A line without a kind overwrites the summary, so the last such
// line wins.
Printed Parse(const std::string& out)
{
    Printed printed;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        bool known = false;
        for (const char* kind : {": error: ", ": warning: ", ": note: "}) {
            const std::size_t at = line.find(kind);
            if (at == std::string::npos)
                continue;
            // The kind ": error: " has 9 characters; skipping 2 and taking 9 - 4 = 5 leaves
            // "error". So "cd.txt:2: error: text" becomes "cd.txt:2: error", the form used in the
            // rows.
            const std::string place = line.substr(0, at) + ": " + std::string(kind + 2, std::strlen(kind) - 4);
            (std::string(kind) == ": note: " ? printed.notes : printed.problems).push_back(place);
            known = true;
            break;
        }
        if (!known)
            printed.summary = line;
    }
    // The order of printing does not matter to the test, but repeats do: they stay in the list,
    // and the row with too few product fields expects the same place twice.
    std::sort(printed.problems.begin(), printed.problems.end());
    return printed;
}

class SiteCheckTest : public ::testing::TestWithParam<std::tuple<Via, CheckRow>> {
protected:
    // Puts the same bytes on disk and on the server, whichever way is tested. Just the site
    // argument differs, so a difference in the result comes from how the tool reads the site.
    ProgramResult Check(const Files& files)
    {
        for (const auto& [path, bytes] : files) {
            ScratchFolder::Write(m_scratch.Path("site/" + path), bytes);
            m_http.AddFile("/" + path, bytes);
        }
        // Succeeds when the folder is already there. For a map with no file below install/ it
        // keeps the folder form of the site from counting as bad usage, which ends with status 2.
        fs::create_directories(m_scratch.Path("site/install"));
        const std::string site = std::get<0>(GetParam()) == Via::Folder ? m_scratch.Path("site").string()
                                                                        : m_http.BaseUrl();
        return RunToEnd(AsAScript(buildpaths::kBrevantSite, {"check", site}, m_scratch.Root()));
    }

    ScratchFolder m_scratch{"site-check"};
    TestHttpServer m_http;
};

TEST_P(SiteCheckTest, PrintsEachProblemAtItsPlaceAndEndsWithTheRightStatus)
{
    const CheckRow& row = std::get<1>(GetParam());
    Files files = GoodSite();
    row.breakIt(files);
    const ProgramResult result = Check(files);
    SCOPED_TRACE("stdout:\n" + result.out + "stderr:\n" + result.err);

    const Printed printed = Parse(result.out);
    // A sorted copy, since Parse sorts too and the row itself is const.
    std::vector<std::string> expected = row.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(printed.problems, expected);
    // The whole list is compared, so a missing note and a second one both fail. With downloadLine
    // 2 it must be exactly "ProductList.txt:2: note"; with 0 it must be empty.
    EXPECT_EQ(printed.notes, row.downloadLine ? std::vector<std::string>{"ProductList.txt:" +
                                                                          std::to_string(row.downloadLine) + ": note"}
                                              : std::vector<std::string>{});
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.err, "") << "problems go to standard output";

    const auto count = [&](const char* kind) {
        return std::count_if(expected.begin(), expected.end(),
                             [&](const std::string& p) { return p.find(kind) != std::string::npos; });
    };
    const auto plural = [](long n, const std::string& word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    // For two expected errors and no warning this looks for "2 errors, 0 warnings" anywhere in the
    // summary, so the text before the counts is free.
    EXPECT_NE(printed.summary.find(plural(count(": error"), "error") + ", " + plural(count(": warning"), "warning")),
              std::string::npos)
        << "the summary counts what was printed: " << printed.summary;
}

INSTANTIATE_TEST_SUITE_P(Rows, SiteCheckTest,
                         ::testing::Combine(::testing::Values(Via::Folder, Via::Server), ::testing::ValuesIn(Rows())),
                         [](const auto& info) {
                             // The prefix keeps the two tests of one row apart, as GoogleTest
                             // needs unique names. It also takes just letters, digits and
                             // underscores, hence RowName for names with blanks and slashes.
                             return std::string(std::get<0>(info.param) == Via::Folder ? "Folder_" : "Server_") +
                                    RowName(std::get<1>(info.param).name);
                         });

// A site that is not there at all is bad usage, not a report: status 2, one
// line on standard error, nothing on standard output.
TEST(SiteCheckUnreachableTest, AFolderOrServerThatIsNotThereEndsWithStatusTwo)
{
    ScratchFolder scratch("site-unreachable");
    fs::create_directories(scratch.Path("empty"));
    // A server is started to get a real address and then stopped, so that the connection is
    // refused. The address is read while it still runs.
    TestHttpServer gone;
    const std::string goneUrl = gone.BaseUrl();
    gone.Stop();
    struct Row {
        const char* name;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"no such folder", {"check", scratch.Path("none").string()}},
        {"a folder without install/", {"check", scratch.Path("empty").string()}},
        {"a server that refuses the connection", {"check", goneUrl}},
        {"an address with a path", {"check", goneUrl + "/install/"}},
        {"no site", {"check"}},
        {"two sites", {"check", scratch.Path("empty").string(), goneUrl}},
        {"an unknown option", {"check", "--fast", scratch.Path("empty").string()}},
        {"an unknown command", {"publish", scratch.Path("empty").string()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramResult result = RunToEnd(AsAScript(buildpaths::kBrevantSite, row.args, scratch.Root()));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // rfind with start 0 can match just at the beginning, so this asks for the tool's name as
        // a prefix.
        EXPECT_EQ(result.err.rfind("brevant-site: ", 0), 0u) << result.err;
    }
}

// The site as a publisher types it: relative, with "./", with a trailing '/',
// climbing with "..", through a link; each is read as the absolute path is.
TEST(SiteCheckFolderNameTest, ARelativeOrLinkedFolderIsReadAsTheAbsoluteOne)
{
    ScratchFolder scratch("site-names");
    // The site goes one level down, so that "../link" and "../work/site" have something to climb
    // to from work.
    for (const auto& [path, bytes] : GoodSite())
        ScratchFolder::Write(scratch.Path("work/site/" + path), bytes);
    fs::create_directory_symlink(scratch.Path("work/site"), scratch.Path("link"));
    // Each name is resolved from the folder work, where the program is started below:
    // "../work/site" leaves it and comes back, "../link" reaches the link beside it.
    for (const std::string site : {"site", "./site", "site/", "../work/site", "../link", "../link/"}) {
        SCOPED_TRACE(site);
        const ProgramResult result =
            RunToEnd(AsAScript(buildpaths::kBrevantSite, {"check", site}, scratch.Path("work")));
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        // The blank and the colon after the word matter: the summary's "0 errors" must not count
        // as a hit.
        EXPECT_EQ(result.out.find(" error: "), std::string::npos) << result.out;
        // The site must be repeated as typed, down to a trailing slash, at the start of a line.
        // The newline in front also means that some line, such as the note on the product, comes
        // before it.
        EXPECT_NE(result.out.find("\n" + site + ": 0 errors, 0 warnings"), std::string::npos) << result.out;
    }
}

// The sample site is written by brevant-site manifest and passes its check.
TEST(SiteCheckSampleTest, TheSampleSitePasses)
{
    ScratchFolder scratch("site-sample");
    const ProgramResult result =
        RunToEnd(AsAScript(buildpaths::kBrevantSite, {"check", buildpaths::kSample}, scratch.Root()));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // The leading blank keeps "10 errors" from passing as "0 errors".
    EXPECT_NE(result.out.find(" 0 errors, 0 warnings"), std::string::npos) << result.out;
}

} // namespace site_check
