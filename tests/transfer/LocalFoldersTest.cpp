/*
 * Checks how the backslash-separated folders of a relative path are made below a base folder, by
 * comparing what is then on disk with what a row expects. Rows plant a starting state in an
 * emptied base, run the free walk CreateDirectoryTree or the per-job CJobFolders, and look at the
 * tree, the returned error code or both. The walk is pinned first and then serves as the reference
 * for the job. The last tests cover what the job adds: it remembers folders it has made, and
 * forgets a failure.
 */
#include "LocalFolders.h"

#include "Handles.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// CreateDirectoryTree

struct TreeCase {
    const char* name;
    std::vector<std::string> before; // entries below the base, in ListTree's notation
    bool baseEndsWithSeparator;
    CString relative;
    std::set<std::string> after; // the whole base afterwards
};

// base/ and cwd/ lie side by side in a scratch folder that belongs to one test, so a folder made
// in the wrong one of them shows up in a listing of the root.
class CreateDirectoryTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The working directory belongs to the whole process, so it is saved before the change and
        // TearDown puts it back before m_scratch is destroyed.
        m_oldCwd = fs::current_path();
        fs::create_directory(m_scratch.Root() / "base");
        fs::create_directory(m_scratch.Root() / "cwd");
        // A path taken as relative would land here.
        fs::current_path(m_scratch.Root() / "cwd");
    }
    void TearDown() override { fs::current_path(m_oldCwd); }

    // The notation decides what is made: "a@../escape" is split at the '@' into a link a pointing
    // to ../escape, "a/b/" ends in a slash and becomes folders, missing parents included, and "a"
    // becomes a file holding "keep". An entry must not be empty, since back() is called on it, and
    // a file's folder must be planted before the file, because ofstream makes no folders.
    void Plant(const std::string& entry)
    {
        const fs::path base = m_scratch.Root() / "base";
        if (const auto at = entry.find('@'); at != std::string::npos)
            fs::create_symlink(entry.substr(at + 1), base / entry.substr(0, at));
        else if (entry.back() == '/')
            fs::create_directories(base / entry);
        else
            std::ofstream(base / entry) << "keep";
    }
    // An empty base, then these entries in it.
    void Replant(const std::vector<std::string>& before)
    {
        const fs::path base = m_scratch.Root() / "base";
        // remove_all takes the base itself along, hence the create after it, and it deletes a
        // planted link without following it.
        fs::remove_all(base);
        fs::create_directory(base);
        for (const auto& entry : before)
            Plant(entry);
    }

    ScratchFolder m_scratch{"test"};
    fs::path m_oldCwd;
};

TEST_F(CreateDirectoryTreeTest, CreatesExactlyTheFoldersBeforeTheLastSegment)
{
    const TreeCase cases[] = {
        {"two segments", {}, false, u"a\\f.txt", {"a/"}},
        {"three segments", {}, false, u"a\\b\\f.txt", {"a/", "a/b/"}},
        {"leading separator stays with the first segment", {}, false, u"\\a\\f.txt", {"a/"}},
        {"doubled separator starts the next segment", {}, false, u"a\\\\b\\f.txt", {"a/", "a/b/"}},
        {"trailing separator makes the last segment a folder", {}, false, u"a\\b\\", {"a/", "a/b/"}},
        {"forward slashes only", {}, false, u"a/b/f.txt", {}},
        {"forward slash inside a segment below a missing folder", {}, false, u"a/b\\f.txt", {}},
        {"no separator after the first character", {}, false, u"f.txt", {}},
        {"one character", {}, false, u"a", {}},
        {"one separator", {}, false, u"\\", {}},
        {"empty", {}, false, u"", {}},
        {"two separators name the base itself", {}, false, u"\\\\", {}},
        {"existing folders are entered, their files kept",
         {"a/", "a/b/", "a/b/keep.txt"},
         false,
         u"a\\b\\c\\f.txt",
         {"a/", "a/b/", "a/b/keep.txt", "a/b/c/"}},
        {"a file in the way is left alone", {"a"}, false, u"a\\b\\f.txt", {"a"}},
        {"a dangling link counts as present; nothing at its target",
         {"a@../escape"},
         false,
         u"a\\b\\f.txt",
         {"a@../escape"}},
        {"base ending with a separator", {}, true, u"a\\b\\f.txt", {"a/", "a/b/"}},
        {"non-ASCII names", {}, false, u"\u00E9t\u00E9\\\u4E2D\\f.txt", {"\u00E9t\u00E9/", "\u00E9t\u00E9/\u4E2D/"}},
    };
    const fs::path base = m_scratch.Root() / "base";
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Replant(c.before);

        CString strBase = CString::FromUtf8(base.string());
        // The extra separator must change nothing: with it a\b\f.txt still gives a/ and a/b/.
        if (c.baseEndsWithSeparator)
            strBase += u'\\';
        CreateDirectoryTree(strBase, c.relative);

        // The whole scratch root is compared and not just the base. The link row needs this:
        // base/a points to ../escape, so a folder made through it would appear beside base/.
        std::set<std::string> expected{"base/", "cwd/", "tmp/"};
        for (const auto& entry : c.after)
            expected.insert("base/" + entry);
        const std::set<std::string> actual = ScratchFolder::ListTree(m_scratch.Root());
        EXPECT_EQ(actual, expected) << "scratch holds:\n" << ScratchFolder::Join(actual);
        for (const auto& entry : c.before) {
            // Folders and links have no text to read back. For a planted file the content shows
            // that it was neither emptied nor replaced, which the listing alone would not tell.
            if (entry.back() != '/' && entry.find('@') == std::string::npos) {
                std::ifstream in(base / entry);
                std::string content;
                std::getline(in, content);
                EXPECT_EQ(content, "keep") << entry;
            }
        }
    }
}

TEST_F(CreateDirectoryTreeTest, AJobMakesWhatTheWalkMakesForEveryShapeOfPath)
{
    const CString paths[] = {u"a\\b\\f.txt", u"\\a\\f.txt", u"a\\\\b\\f.txt", u"a\\b\\", u"a/b\\f.txt",
                             u"f.txt", u"\\", u"\\\\", u""};
    const fs::path base = m_scratch.Root() / "base";
    const CString strBase = CString::FromUtf8(base.string());
    for (const CString& path : paths) {
        SCOPED_TRACE(path.ToUtf8());
        fs::remove_all(base);
        fs::create_directory(base);
        CreateDirectoryTree(strBase, path);
        const std::set<std::string> walked = ScratchFolder::ListTree(m_scratch.Root());

        // The job must start from the same empty base as the walk, or folders the walk left behind
        // would hide what the job fails to make.
        fs::remove_all(base);
        fs::create_directory(base);
        // A new job for each path: one that remembered an earlier path could skip folders the
        // reset has just deleted.
        CJobFolders folders(strBase);
        folders.CreateFor(path);
        EXPECT_EQ(ScratchFolder::ListTree(m_scratch.Root()), walked);
    }
}

// The level that could not be made ends the walk with its error, for the job
// to name when the file then finds its folder missing; a level already there
// is no error, whatever it is.
TEST_F(CreateDirectoryTreeTest, SaysWhyALevelCouldNotBeMade)
{
    struct Row {
        const char* name;
        std::vector<std::string> before;
        CString relative;
        DWORD expected;
    };
    // A file at the last level counts as already there, so the code is success. A file one level
    // further out is passed the same way, but then b cannot be made below it, and the walk ends
    // with ERROR_PATH_NOT_FOUND. The 300-character name is over the 255 bytes that common Linux
    // file systems allow for one name.
    const Row rows[] = {
        {"all made", {}, u"a\\b\\f.txt", ERROR_SUCCESS},
        {"all there", {"a/", "a/b/"}, u"a\\b\\f.txt", ERROR_SUCCESS},
        {"a file where the last folder goes", {"a/", "a/b"}, u"a\\b\\f.txt", ERROR_SUCCESS},
        {"a file where an outer folder goes", {"a"}, u"a\\b\\f.txt", ERROR_PATH_NOT_FOUND},
        {"a name longer than a level may be", {}, CString::FromUtf8(std::string(300, 'n')) + u"\\f.txt",
         ERROR_FILENAME_EXCED_RANGE},
    };
    const fs::path base = m_scratch.Root() / "base";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Replant(row.before);
        EXPECT_EQ(CreateDirectoryTree(CString::FromUtf8(base.string()), row.relative), row.expected);
        // The free walk may have made folders, so the row's state is planted again before the job
        // runs.
        Replant(row.before);
        CJobFolders folders(CString::FromUtf8(base.string()));
        EXPECT_EQ(folders.CreateFor(row.relative), row.expected);
    }
}

// A job tries again for folders it could not make: the next file may find them made.
TEST_F(CreateDirectoryTreeTest, AJobForgetsFoldersItCouldNotMake)
{
    const fs::path base = m_scratch.Root() / "base";
    Plant("a");
    CJobFolders folders(CString::FromUtf8(base.string()));
    EXPECT_EQ(folders.CreateFor(u"a\\b\\f1.txt"), ERROR_PATH_NOT_FOUND);
    fs::remove(base / "a");
    // Another file, but the same folders as before. Had the job noted a\b as done despite the
    // failure, it would skip the walk here and b would be missing below.
    EXPECT_EQ(folders.CreateFor(u"a\\b\\f2.txt"), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(base / "a" / "b"));
}

TEST_F(CreateDirectoryTreeTest, AJobWalksEachFolderOnce)
{
    const fs::path base = m_scratch.Root() / "base";
    CJobFolders folders(CString::FromUtf8(base.string()));
    folders.CreateFor(u"a\\b\\f1.txt");
    // Fatal, because the removal that follows proves nothing unless the job made the folder first.
    ASSERT_TRUE(fs::is_directory(base / "a" / "b"));

    // Gone behind the job's back: the job does not look again for the same folders...
    fs::remove(base / "a" / "b");
    // Only the file name differs from the first call, so what the job remembers must be the folder
    // part and not the whole path.
    folders.CreateFor(u"a\\b\\f2.txt");
    EXPECT_FALSE(fs::exists(base / "a" / "b"));
    // ...but does for others, also below folders it knows.
    folders.CreateFor(u"a\\c\\f3.txt");
    // a\b is known to the job but gone from the disk. For d to be made, the walk has to start
    // again further out and bring b back too.
    folders.CreateFor(u"a\\b\\d\\f4.txt");
    EXPECT_TRUE(fs::is_directory(base / "a" / "c"));
    EXPECT_TRUE(fs::is_directory(base / "a" / "b" / "d"));
}

} // namespace
