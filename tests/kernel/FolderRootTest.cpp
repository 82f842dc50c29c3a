// Folder creation and attribute lookups beneath a CFolderRoot, with links
// already on disk, by both ways of resolving (openat2 and the walk).
#include "FileApi.h"
#include "FolderRoot.h"
#include "DescriptorLimit.h"
#include "FolderRootTesting.h"
#include "Handles.h"
#include "RowName.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;

// Both values run against the same expectations, so a difference between the two ways of resolving
// shows up as a failure of one of them.
enum class Resolver { Openat2, Walk };

void PrintTo(Resolver r, std::ostream* os) { *os << (r == Resolver::Walk ? "walk" : "openat2"); }

enum class Call { Create, Attributes, Access };

struct RootRow {
    const char* name;
    // Made in the order given. A target may not exist yet: `in` is created pointing to `hop`
    // before `hop` is there.
    std::vector<std::pair<std::string, std::string>> links; // below root -> target ("@OUT" is the outside folder)
    Call call;
    std::string path; // below the root, with '\'
    DWORD result;     // TRUE/FALSE for Create, the attributes for Attributes, 0 or -1 for Access
    // Zero also means that the code is not checked, which is why the failing Access rows have 0
    // here.
    DWORD error;      // GetLastError when it failed
    std::string made; // for a creation that works: where the folder is, below the root
};

// _waccess reports failure as the int -1; the cast lets it share the DWORD column with the other
// calls' results.
constexpr DWORD kNoAccess = static_cast<DWORD>(-1);

// What counts is where a path leads, not whether it has `..` or links in it. `sub\..\new` goes
// down one level and back, and makes `new` in the root; `sub\..\..\new` climbs one level more,
// past the root, and is refused. A link on the last level is looked at itself by Attributes, while
// Access follows it and fails if it leads out.
const RootRow kRows[] = {
    {"creation through a link out", {{"out", "@OUT"}}, Call::Create, "out\\new", FALSE, ERROR_ACCESS_DENIED, ""},
    {"creation through a relative link out", {{"up", ".."}}, Call::Create, "up\\new", FALSE, ERROR_ACCESS_DENIED, ""},
    {"creation through a link out two levels down", {{"sub/out", "@OUT"}}, Call::Create, "sub\\out\\new", FALSE,
     ERROR_ACCESS_DENIED, ""},
    {"creation through a relative link inside", {{"in", "sub"}}, Call::Create, "in\\new", TRUE, 0, "sub/new"},
    {"creation through a chain of relative links inside", {{"in", "hop"}, {"hop", "sub/../sub"}}, Call::Create,
     "in\\new", TRUE, 0, "sub/new"},
    {"creation with .. above the root", {}, Call::Create, "sub\\..\\..\\new", FALSE, ERROR_ACCESS_DENIED, ""},
    {"creation with .. that stays inside", {}, Call::Create, "sub\\..\\new", TRUE, 0, "new"},
    {"creation where a folder already is", {}, Call::Create, "sub", FALSE, ERROR_ALREADY_EXISTS, ""},
    {"creation of a link's own name", {{"out", "@OUT"}}, Call::Create, "out", FALSE, ERROR_ALREADY_EXISTS, ""},
    {"lookup through a link out", {{"out", "@OUT"}}, Call::Attributes, "out\\victim", INVALID_FILE_ATTRIBUTES,
     ERROR_ACCESS_DENIED, ""},
    {"lookup of a link out itself", {{"out", "@OUT"}}, Call::Attributes, "out", FILE_ATTRIBUTE_REPARSE_POINT, 0, ""},
    {"lookup with .. on the last level", {}, Call::Attributes, "sub\\..", FILE_ATTRIBUTE_DIRECTORY, 0, ""},
    {"lookup with .. above the root on the last level", {}, Call::Attributes, "..", INVALID_FILE_ATTRIBUTES,
     ERROR_ACCESS_DENIED, ""},
    {"lookup of the root itself", {}, Call::Attributes, "", FILE_ATTRIBUTE_DIRECTORY, 0, ""},
    {"lookup of nothing", {}, Call::Attributes, "sub\\none", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND, ""},
    {"access through a link out", {{"out", "@OUT"}}, Call::Access, "out\\victim", kNoAccess, 0, ""},
    {"access of a link out is not followed", {{"out", "@OUT"}}, Call::Access, "out", kNoAccess, 0, ""},
    {"access of a relative link out is not followed", {{"up", ".."}}, Call::Access, "up", kNoAccess, 0, ""},
    {"access as a folder of a link out", {{"out", "@OUT"}}, Call::Access, "out\\", kNoAccess, 0, ""},
    {"access of a relative link inside", {{"in", "sub"}}, Call::Access, "in", 0, 0, ""},
    {"access as a folder of a chain of links inside", {{"in", "hop"}, {"hop", "sub/../sub"}}, Call::Access, "in\\", 0,
     0, ""},
    {"access of nothing", {}, Call::Access, "sub\\none", kNoAccess, 0, ""},
};

void PrintTo(const RootRow& row, std::ostream* os) { *os << row.name; }

class FolderRootTest : public ::testing::TestWithParam<std::tuple<RootRow, Resolver>> {
protected:
    FolderRootTest() : m_scratch("folderroot")
    {
        // Set before the test body makes its CFolderRoot, so that the root is used with the chosen
        // way from the start.
        ForceRootWalkForTesting(std::get<1>(GetParam()) == Resolver::Walk);
        m_root = m_scratch.Path("root");
        m_outside = m_scratch.Path("outside");
        fs::create_directories(m_root / "sub");
        // The outside folder needs to exist before the test lists it, since a directory iterator
        // throws on a missing folder. The file in it gives the lookups through a link something
        // real to find.
        ScratchFolder::Write(m_outside / "victim", "victim");
    }
    // The choice outlives the fixture, so it is put back for the tests that run next.
    ~FolderRootTest() override { ForceRootWalkForTesting(false); }

    DWORD Perform(const RootRow& row)
    {
        // An empty path names the root with no backslash after it. A trailing one in the row is
        // kept, as in `in\`, because it asks for the link's target as a folder.
        const CString path = ScratchFolder::Str(m_root) + (row.path.empty() ? u"" : u"\\" + CString::FromUtf8(row.path));
        // Cleared so that a code left by an earlier call can't pass for this one's.
        SetLastError(0);
        switch (row.call) {
        case Call::Create:
            return static_cast<DWORD>(CreateDirectoryW(path, nullptr));
        case Call::Attributes:
            return GetFileAttributesW(path);
        case Call::Access:
            return static_cast<DWORD>(_waccess(path, 0));
        }
        return 0;
    }

    // Lists all entries below a folder as relative names, such as `sub/new`, so that two moments
    // can be compared. The iterator doesn't enter linked folders by default: a link out counts as
    // one entry, and a link to `..` can't send it round in circles.
    std::set<std::string> Tree(const fs::path& at) const
    {
        std::set<std::string> tree;
        for (auto it = fs::recursive_directory_iterator(at); it != fs::recursive_directory_iterator(); ++it)
            tree.insert(it->path().lexically_relative(at).generic_string());
        return tree;
    }

    ScratchFolder m_scratch;
    fs::path m_root;
    fs::path m_outside;
};

TEST_P(FolderRootTest, CallsStayBeneathTheRoot)
{
    const RootRow& row = std::get<0>(GetParam());
    // The outside folder is linked by its full path; other targets are stored as written and count
    // from the folder that holds the link.
    for (const auto& [at, target] : row.links)
        fs::create_symlink(target == "@OUT" ? m_outside.string() : target, m_root / at);
    // Taken after the links are made, so that they are part of both listings and only the call can
    // make a difference.
    const auto outsideBefore = Tree(m_outside);
    const auto scratchBefore = Tree(m_scratch.Root());
    {
        CFolderRoot root(ScratchFolder::Str(m_root));
        EXPECT_EQ(Perform(row), row.result);
        // Read before anything else that could set the last error.
        if (row.error) {
            EXPECT_EQ(GetLastError(), row.error);
        }
    }
    EXPECT_EQ(Tree(m_outside), outsideBefore) << "nothing appears outside the root";
    if (!row.made.empty()) {
        // is_directory follows links, so the second check is needed to show that a real folder was
        // made at that place.
        EXPECT_TRUE(fs::is_directory(m_root / row.made) && !fs::is_symlink(m_root / row.made));
    } else if (row.call == Call::Create) {
        // A refused creation must leave nothing behind inside the root either, so the whole
        // scratch folder is compared.
        EXPECT_EQ(Tree(m_scratch.Root()), scratchBefore);
    }
}

// Each row runs twice, and the suffix keeps the two names apart.
INSTANTIATE_TEST_SUITE_P(Rows, FolderRootTest,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(Resolver::Openat2, Resolver::Walk)),
                         [](const auto& info) {
                             return RowName(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Resolver::Walk ? "_walk" : "_openat2");
                         });

TEST(FolderRootLifetimeTest, OnlyWhileTheRootLivesAndOnlyBeneathIt)
{
    ScratchFolder scratch("rootlife");
    const fs::path root = scratch.Path("root");
    const fs::path outside = scratch.Path("outside");
    fs::create_directories(root);
    fs::create_directories(outside);
    fs::create_symlink(outside, root / "out");
    // By its spelling this lies beneath the root, but the link makes it `outside/a`. The same
    // string is used with and without the root.
    const CString through = ScratchFolder::Str(root / "out" / "a");
    {
        CFolderRoot folderRoot(ScratchFolder::Str(root));
        EXPECT_FALSE(CreateDirectoryW(through, nullptr));
        // A path beside the root, not beneath it, is no business of the root's.
        EXPECT_TRUE(CreateDirectoryW(ScratchFolder::Str(scratch.Path("root-beside")), nullptr));
        {
            // The longer root holds its paths: a link out of it fails even though it stays in the outer one.
            fs::create_directories(root / "inner");
            // Leads from `inner` to `root`, so `inner/up/b` is really `root/b`: outside the inner
            // root, inside the outer one.
            fs::create_symlink("..", root / "inner" / "up");
            CFolderRoot inner(ScratchFolder::Str(root / "inner"));
            EXPECT_FALSE(CreateDirectoryW(ScratchFolder::Str(root / "inner" / "up" / "b"), nullptr));
        }
        // With the inner root gone the outer one decides again, and `root/b` is beneath it.
        EXPECT_TRUE(CreateDirectoryW(ScratchFolder::Str(root / "inner" / "up" / "b"), nullptr));
    }
    EXPECT_FALSE(fs::exists(outside / "a"));
    // Without the root the call is a plain one again, link and all: the root made the difference.
    EXPECT_TRUE(CreateDirectoryW(through, nullptr));
    EXPECT_TRUE(fs::is_directory(outside / "a"));
}

// A root whose folder wasn't there when it was made still holds its paths and refuses them. If it
// let go of them, the calls would run as plain ones and nothing would keep them beneath the root.
TEST(FolderRootLifetimeTest, BeneathAFolderThatCannotBeOpenedEverythingFails)
{
    ScratchFolder scratch("rootmissing");
    const fs::path missing = scratch.Path("missing");
    CFolderRoot root(ScratchFolder::Str(missing));
    // From here on a plain creation or lookup would succeed, so the failures below can come only
    // from the root.
    fs::create_directories(missing); // appears after the root was made
    EXPECT_FALSE(CreateDirectoryW(ScratchFolder::Str(missing / "a"), nullptr));
    EXPECT_EQ(GetFileAttributesW(ScratchFolder::Str(missing)), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(root.Flush());
    EXPECT_FALSE(fs::exists(missing / "a"));
}

// ---------------------------------------------------------------------------
// The bounds of resolving beneath a root, the same by both ways

class ResolverBoundsTest : public ::testing::TestWithParam<Resolver> {
protected:
    ResolverBoundsTest() : m_scratch("rootbounds")
    {
        ForceRootWalkForTesting(GetParam() == Resolver::Walk);
        m_root = m_scratch.Path("root");
        fs::create_directories(m_root);
    }
    ~ResolverBoundsTest() override { ForceRootWalkForTesting(false); }

    ScratchFolder m_scratch;
    fs::path m_root;
};

TEST_P(ResolverBoundsTest, APathOfPathMaxBytesOrMoreIsTooLong)
{
    CFolderRoot root(ScratchFolder::Str(m_root));
    std::u16string deep;
    // Each turn adds two characters, so this stops at 4200, past Linux's PATH_MAX of 4096 even
    // without the root's own path. None of these folders exist: the length has to be judged before
    // the first missing `d` turns the answer into a file not found.
    while (deep.size() < 4200)
        deep += u"d\\";
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(ScratchFolder::Str(m_root) + u"\\" + CString(deep) + u"x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(CreateDirectoryW(ScratchFolder::Str(m_root) + u"\\" + CString(deep) + u"x", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_P(ResolverBoundsTest, MoreThanFortyLinksAreALoop)
{
    fs::create_directories(m_root / "sub");
    fs::create_directory_symlink("sub", m_root / "l0");
    // Each link points to the one before it, so `lN` takes N + 1 links to reach `sub`: 40 for
    // `l39`, 42 for `l41`.
    for (int i = 1; i <= 41; ++i)
        fs::create_directory_symlink("l" + std::to_string(i - 1), m_root / ("l" + std::to_string(i)));
    CFolderRoot root(ScratchFolder::Str(m_root));
    // `x` doesn't exist, so this lookup fails as well. The code tells the cases apart: a file not
    // found means that the links were followed to `sub`, a path not found that the chain was given
    // up.
    EXPECT_EQ(GetFileAttributesW(ScratchFolder::Str(m_root / "l39" / "x")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "forty links are followed";
    EXPECT_EQ(GetFileAttributesW(ScratchFolder::Str(m_root / "l41" / "x")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << "the forty-first is a loop";
}

// Holding a descriptor for each level would take 300 on the way down. The limit makes sure that
// neither the depth nor the climb back through a link is paid for that way.
TEST_P(ResolverBoundsTest, ADeepPathAndALinkThatClimbsFarBackNeedAFewDescriptorsOnly)
{
    constexpr int kDepth = 300;
    constexpr int kClimb = 100;
    fs::path deep = m_root;
    for (int i = 0; i < kDepth; ++i) {
        deep /= "d";
        fs::create_directory(deep);
    }
    // Goes up from level 300 to level 200, where `x/y` is made.
    fs::path above = deep;
    for (int i = 0; i < kClimb; ++i)
        above = above.parent_path();
    fs::create_directories(above / "x" / "y");
    std::string back;
    // A hundred steps up from `deep`, the folder holding the link, also end at level 200, so
    // `back` leads to the `x` made there.
    for (int i = 0; i < kClimb; ++i)
        back += "../";
    fs::create_directory_symlink(back + "x", deep / "back");

    // Made, like the folders, before the limit is lowered, so that only the two calls have to
    // manage with few descriptors.
    CFolderRoot root(ScratchFolder::Str(m_root));
    {
        // Far fewer than one descriptor per level.
        DescriptorLimit limit(48);
        // Under the usual limit the calls below would prove nothing, so the test stops here if it
        // couldn't be lowered.
        ASSERT_TRUE(limit.Lowered());
        EXPECT_TRUE(CreateDirectoryW(ScratchFolder::Str(deep / "new"), nullptr)) << GetLastError();
        // The climb starts at the bottom of the path, so a resolver that has let go of the upper
        // levels must get back to level 200 some other way, and without leaving the root.
        EXPECT_EQ(GetFileAttributesW(ScratchFolder::Str(deep / "back" / "y")), FILE_ATTRIBUTE_DIRECTORY)
            << GetLastError();
    }
    EXPECT_TRUE(fs::is_directory(deep / "new"));
}

INSTANTIATE_TEST_SUITE_P(Resolvers, ResolverBoundsTest, ::testing::Values(Resolver::Openat2, Resolver::Walk),
                         [](const auto& info) { return std::string(info.param == Resolver::Walk ? "walk" : "openat2"); });

} // namespace
