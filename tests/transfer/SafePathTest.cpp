/*
 * Checks the rules that keep a file's path below its target folder and a remote name below the
 * server's base path. Fixed tables pin single cases, such as mixed separators, drives and trailing
 * dots. Seeded random paths then test what must hold for any input: a resolved path has no dot
 * levels left, resolving it again changes nothing, and dot levels do not alter which folders get
 * created. StaysInsideFolder and ResolveInsideFolder are held to the same verdict on the same
 * table.
 */
#include "SafePath.h"

#include "LocalFolders.h"
#include "RowName.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(SafePathTest, OnlyPathsThatStayBelowTheFolderPass)
{
    struct Row {
        // A string object rather than a pointer, because one row has a null character in the
        // middle and a pointer would end there.
        std::u16string path;
        bool inside;
    };
    // The verdict follows the depth after each level, not just where the path ends. For a\..\..\x
    // the depth goes 1, 0, -1, so it is refused, while x\.. ends at 0 and passes. The row with the
    // null character passes its length of 11 by hand, which keeps the climbing levels behind the
    // null in the test.
    const Row rows[] = {
        {u"readme.txt", true},
        {u"docs\\manual\\chapter1.md", true},
        {u"docs/manual/chapter1.md", true},
        {u"a\\..\\b.txt", true},
        {u"a\\b\\..\\..\\c", true},
        {u".\\x", true},
        {u"", true},
        {u"a\\\\b", true},
        {u"..", false},
        {u"..\\x", false},
        {u"../x", false},
        {u"a\\..\\..\\x", false},
        {u"a/b/../../../x", false},
        {u"x\\..", true},
        {u"\\etc\\passwd", false},
        {u"/etc/passwd", false},
        {u"C:\\Windows\\x", false},
        {u"C:x", false},
        {u"\\\\server\\share\\x", false},
        {std::u16string(u"ok\0/../../x", 11), false},
        {u"..foo\\bar", true},
        {u"foo..\\bar", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(CString(row.path).ToUtf8());
        EXPECT_EQ(StaysInsideFolder(CString(row.path)), row.inside);
    }
}

struct ResolveRow {
    const char* name;
    std::u16string path;
    bool inside;
    std::u16string resolved; // when inside
};

// Lets gtest print the row's name in a failure instead of the raw bytes of the struct.
void PrintTo(const ResolveRow& row, std::ostream* os) { *os << row.name; }

class ResolveInsideFolderTest : public ::testing::TestWithParam<ResolveRow> {};

TEST_P(ResolveInsideFolderTest, DotLevelsAreResolvedOnPaperAndClimbingOutStillFails)
{
    const ResolveRow& row = GetParam();
    // Starts with text because some rows resolve to an empty path; an output that was never
    // written would otherwise pass for a right answer. What it holds after a refusal is not
    // checked.
    CString resolved(u"untouched");
    EXPECT_EQ(ResolveInsideFolder(CString(row.path), resolved), row.inside);
    // Both functions must accept and refuse the same paths, so a change to one rule has to be made
    // in the other too.
    EXPECT_EQ(StaysInsideFolder(CString(row.path)), row.inside);
    if (row.inside) {
        EXPECT_EQ(resolved.ToUtf8(), CString(row.resolved).ToUtf8());
    }
}

const ResolveRow kResolveRows[] = {
    {"plain path as written", u"docs\\manual/ch1.md", true, u"docs\\manual/ch1.md"},
    {"up one level", u"a\\..\\b.txt", true, u"b.txt"},
    {"up two levels in the middle", u"a\\b\\..\\..\\c\\d.txt", true, u"c\\d.txt"},
    {"forward slashes keep theirs", u"a/x/../b.txt", true, u"a/b.txt"},
    {"a dot level keeps the slash before it", u"sub/./f.txt", true, u"sub/f.txt"},
    {"a dot level between a slash and a backslash", u"sub/.\\f.txt", true, u"sub/f.txt"},
    {"a dot level between a backslash and a slash", u"sub\\./f.txt", true, u"sub\\f.txt"},
    {"a level climbed back keeps the separator of the one before", u"a\\x/..\\f.txt", true, u"a\\f.txt"},
    {"a run of separators with a backslash is one backslash", u"a/\\f.txt", true, u"a\\f.txt"},
    {"a run of slashes is one slash", u"a//f.txt", true, u"a/f.txt"},
    {"ends in a slash after a dot", u"a/.", true, u"a/"},
    {"dot levels", u".\\a\\.\\b.txt", true, u"a\\b.txt"},
    {"empty levels with dots", u"a\\\\..\\b.txt", true, u"b.txt"},
    {"ends in ..: names a folder", u"a\\b\\..", true, u"a\\"},
    {"ends in .. back at the folder", u"a\\..", true, u""},
    {"ends in a separator after a resolved level", u"a\\..\\b\\", true, u"b\\"},
    {"climbs out", u"a\\..\\..\\b.txt", false, u""},
    {"climbs out at once", u"..\\b.txt", false, u""},
    {"absolute", u"\\a\\..\\b.txt", false, u""},
    {"drive", u"C:a\\..\\b.txt", false, u""},
};

// gtest takes only letters, digits and underscores in a parameter's name, and these names contain
// spaces and punctuation, so they go through RowName first.
INSTANTIATE_TEST_SUITE_P(Rows, ResolveInsideFolderTest, ::testing::ValuesIn(kResolveRows),
                         [](const auto& info) { return RowName(info.param.name); });

// ---------------------------------------------------------------------------
// The rule as an invariant over generated paths of names, ".", "..", '\\'
// and '/'. BREVANT_PATH_SEED and BREVANT_PATH_COUNT run other seeds by hand.

std::uint64_t FirstSeed()
{
    // A failing test prints its seed; setting it here with a count of 1 repeats just that path.
    const char* text = std::getenv("BREVANT_PATH_SEED");
    return text ? std::strtoull(text, nullptr, 10) : 1;
}

int SeedCount()
{
    // With neither variable set, the loops below run seeds 1 to 300.
    const char* text = std::getenv("BREVANT_PATH_COUNT");
    return text ? std::atoi(text) : 300;
}

// One level of a path with the separator that follows it. Keeping the separator per level lets a
// path mix both kinds.
struct Token {
    std::u16string name;
    char16_t separator; // 0 for none
};

std::u16string Join(const std::vector<Token>& tokens)
{
    std::u16string path;
    for (const Token& token : tokens) {
        path += token.name;
        if (token.separator)
            path += token.separator;
    }
    return path;
}

char16_t AnySeparator(std::mt19937_64& rng) { return rng() % 2 ? u'\\' : u'/'; }

std::u16string AnyName(std::mt19937_64& rng)
{
    // The last two only contain dots and are ordinary names, so a check that merely searched for
    // ".." in the text would wrongly refuse them.
    static const char16_t* const kNames[] = {u"a", u"b", u"sub", u"f.txt", u"..x", u"x.."};
    return kNames[rng() % std::size(kNames)];
}

// Anything: names, dot levels, separators and runs of them, in any order.
std::u16string AnyPath(std::mt19937_64& rng)
{
    std::u16string path;
    // Zero to eight pieces. One piece in five is empty and adds only its separator, which gives
    // leading separators and runs of them.
    const int pieces = static_cast<int>(rng() % 9);
    for (int i = 0; i < pieces; ++i) {
        switch (rng() % 5) {
        case 0:
            path += u".";
            break;
        case 1:
            path += u"..";
            break;
        case 2:
        case 3:
            path += AnyName(rng);
            break;
        default:
            break;
        }
        path += AnySeparator(rng);
        if (rng() % 4 == 0)
            path += AnySeparator(rng);
    }
    // Half of the paths end in a name; the others end in a separator, or are empty if there were
    // no pieces.
    if (rng() % 2)
        path += AnyName(rng);
    return path;
}

// A file's path without dot levels, and the same path with dot levels put
// in between its levels: "." or a level that ".." climbs back.
void PathWithDotLevels(std::mt19937_64& rng, std::u16string& clean, std::u16string& dotted)
{
    std::vector<Token> tokens;
    const int folders = static_cast<int>(rng() % 4);
    // The braces fix the order of the two draws, name first, so a seed gives the same path with
    // any compiler.
    for (int i = 0; i < folders; ++i)
        tokens.push_back({AnyName(rng), AnySeparator(rng)});
    tokens.push_back({u"file.txt", 0});
    clean = Join(tokens);
    std::vector<Token> noisy;
    for (const Token& token : tokens) {
        // Extra levels go in front of a real one and never behind the last, so the path still ends
        // in file.txt. Each added name is followed at once by its own "..", so the depth never
        // falls below that of the clean path. For example, sub\file.txt may become
        // .\sub\a/..\file.txt.
        while (rng() % 3 == 0) {
            if (rng() % 2) {
                noisy.push_back({u".", AnySeparator(rng)});
            } else {
                noisy.push_back({AnyName(rng), AnySeparator(rng)});
                noisy.push_back({u"..", AnySeparator(rng)});
            }
        }
        noisy.push_back(token);
    }
    dotted = Join(noisy);
}

// The returned views point into the caller's text, which must outlive them.
std::vector<std::u16string_view> LevelsOf(std::u16string_view path)
{
    std::vector<std::u16string_view> levels;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = path.size();
        levels.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

// The folders the job makes for a file's path, made in an empty base.
std::set<std::string> FoldersMadeFor(const std::filesystem::path& base, const CString& strResolved)
{
    // Folders left by an earlier call would otherwise be counted as made by this one.
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    CJobFolders(ScratchFolder::Str(base)).CreateFor(strResolved);
    std::set<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
        made.insert(entry.path().lexically_relative(base).generic_string());
    return made;
}

// Remote names: only '/' separates in an address, and the server resolves
// its dot levels, so those must not climb above the base path.
TEST(SafePathTest, RemoteNamesStayBelowTheBasePath)
{
    struct Row {
        const char16_t* path;
        bool below;
    };
    // A backslash is part of a name here, so files\..\..\x is a single level and passes. Empty
    // levels add no depth: a//..//..//b goes 1, 0, -1 and is refused, though it would pass if they
    // counted. A percent-encoded dot level is taken as a plain name.
    const Row rows[] = {
        {u"files/readme.txt", true},   {u"a/../b.txt", true},          {u"./x", true},
        {u"files\\..\\..\\x", true}, {u"%2e%2e/secret.txt", true}, {u"/secret.txt", true},
        {u"../secret.txt", false},     {u"files/../../secret.txt", false}, {u"a/./../..", false},
        {u"a//..//..//b", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(CString(row.path).ToUtf8());
        EXPECT_EQ(StaysBelowBase(CString(row.path)), row.below);
    }
}

TEST(ResolveInvariantTest, ResolvingNeverLeavesTheFolderAndIsIdempotent)
{
    for (std::uint64_t seed = FirstSeed(); seed < FirstSeed() + static_cast<std::uint64_t>(SeedCount()); ++seed) {
        // Each seed gets its own generator, so a path does not depend on the seeds run before it.
        std::mt19937_64 rng(seed);
        const CString strPath(AnyPath(rng));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + strPath.ToUtf8());
        CString strResolved;
        // The invariants apply to accepted paths only; whether a refusal was right is left to the
        // tables above.
        if (!ResolveInsideFolder(strPath, strResolved))
            continue;
        // A view into strResolved, as are the levels cut from it, so strResolved must stay
        // unchanged while they are in use.
        const std::u16string_view resolved = strResolved.Str();
        ASSERT_FALSE(!resolved.empty() && (resolved[0] == u'\\' || resolved[0] == u'/')) << strResolved.ToUtf8();
        const auto levels = LevelsOf(resolved);
        for (std::size_t i = 0; i < levels.size(); ++i) {
            ASSERT_NE(levels[i], u"..") << strResolved.ToUtf8();
            ASSERT_NE(levels[i], u".") << strResolved.ToUtf8();
            // Only the last level may be empty: a path that names a folder ends with its separator.
            ASSERT_TRUE(!levels[i].empty() || i + 1 == levels.size()) << strResolved.ToUtf8();
        }
        // The result must itself be an accepted path and come back unchanged, so a caller may
        // resolve a path twice without harm.
        CString strAgain;
        ASSERT_TRUE(ResolveInsideFolder(strResolved, strAgain));
        ASSERT_EQ(strAgain.ToUtf8(), strResolved.ToUtf8());
    }
}

TEST(ResolveInvariantTest, DotLevelsNeverChangeWhichFoldersAreMade)
{
    ScratchFolder scratch("folders-made");
    const std::filesystem::path base = scratch.Path("base");
    for (std::uint64_t seed = FirstSeed(); seed < FirstSeed() + static_cast<std::uint64_t>(SeedCount()); ++seed) {
        std::mt19937_64 rng(seed);
        std::u16string clean;
        std::u16string dotted;
        PathWithDotLevels(rng, clean, dotted);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + CString(dotted).ToUtf8() + " against " +
                     CString(clean).ToUtf8());
        CString strClean;
        CString strDotted;
        ASSERT_TRUE(ResolveInsideFolder(CString(clean), strClean));
        ASSERT_TRUE(ResolveInsideFolder(CString(dotted), strDotted));
        EXPECT_EQ(strDotted.ToUtf8(), strClean.ToUtf8());
        // Both calls empty and refill the same base, but each returns its own copied set of names,
        // so it does not matter which of them runs first.
        ASSERT_EQ(FoldersMadeFor(base, strDotted), FoldersMadeFor(base, strClean));
    }
}

} // namespace
