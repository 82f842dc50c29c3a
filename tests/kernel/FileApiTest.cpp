/*
 * Runs the layer's file calls against real entries in scratch folders and compares return values,
 * error codes and what is left on disk. The absolute-path test builds its entries with
 * std::filesystem, then hands the calls paths with backslashes in them. The relative-path tests
 * first move the process into a scratch folder, which shows whether a call falls back on the
 * working directory or, for the full-path call, joins the name to it. Working directory and umask
 * belong to the whole process, so both are put back after use.
 */
#include "CStdioFile.h"
#include "FileApi.h"
#include "FolderRoot.h"
#include "Handles.h"
#include "UrlMon.h"

#include "RowName.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// File calls of the layer

TEST(FileApiTest, AttributesAndCreationReportWhatIsThere)
{
    ScratchFolder scratch("test");
    const fs::path root = scratch.Root();
    fs::create_directory(root / "dir");
    std::ofstream(root / "file") << "x";
    std::ofstream(root / "readonly") << "x";
    // The default option replaces the mode, leaving 0440 with no write bit for anyone, which is
    // what the read-only row depends on.
    fs::permissions(root / "readonly", fs::perms::owner_read | fs::perms::group_read);
    // The target is never created, so a call that followed the link would find nothing, or would
    // create "missing" in the root.
    fs::create_symlink("missing", root / "link");

    struct Row {
        const char* name;
        std::string path; // Windows style
        DWORD attributes;
        DWORD error; // after a failed lookup
    };
    const std::string r = root.string();
    // The last three rows fail for different reasons: no such entry, a file used as a folder, and
    // a 300-character name, over the usual limit of 255.
    const Row rows[] = {
        {"folder", r + "\\dir", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"folder with trailing separator", r + "\\dir\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"file", r + "\\file", FILE_ATTRIBUTE_NORMAL, 0},
        {"read-only file", r + "\\readonly", FILE_ATTRIBUTE_READONLY, 0},
        {"dangling link", r + "\\link", FILE_ATTRIBUTE_REPARSE_POINT, 0},
        {"nothing", r + "\\none", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"below a file", r + "\\file\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"name too long", r + "\\" + std::string(300, 'n'), INVALID_FILE_ATTRIBUTES, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so a code left by the row before cannot pass for this one's.
        SetLastError(0);
        const CString path = CString::FromUtf8(row.path);
        EXPECT_EQ(GetFileAttributesW(path), row.attributes);
        if (row.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), row.error);
        }
    }

    struct CreateRow {
        const char* name;
        std::string path;
        BOOL result;
        DWORD error;
    };
    // Order matters here: the second row expects ERROR_ALREADY_EXISTS only because the first has
    // just made the same folder.
    const CreateRow creates[] = {
        {"new folder", r + "\\new", TRUE, 0},
        {"same folder again", r + "\\new", FALSE, ERROR_ALREADY_EXISTS},
        {"a file has the name", r + "\\file", FALSE, ERROR_ALREADY_EXISTS},
        {"a link has the name", r + "\\link", FALSE, ERROR_ALREADY_EXISTS},
        {"parent missing", r + "\\none\\x", FALSE, ERROR_PATH_NOT_FOUND},
        {"below a file", r + "\\file\\x", FALSE, ERROR_PATH_NOT_FOUND},
        {"name too long", r + "\\" + std::string(300, 'n'), FALSE, ERROR_FILENAME_EXCED_RANGE},
    };
    // With 027 masked out, 0777 becomes 0750, whatever umask the test run started with. The loop
    // below uses only EXPECT, so a failing row still reaches the call that restores the old mask.
    const mode_t oldMask = ::umask(027);
    for (const CreateRow& row : creates) {
        SCOPED_TRACE(row.name);
        SetLastError(0);
        EXPECT_EQ(CreateDirectoryW(CString::FromUtf8(row.path), nullptr), row.result);
        if (!row.result) {
            EXPECT_EQ(GetLastError(), row.error);
        }
    }
    ::umask(oldMask);
    // lstat describes the entry itself, so a link put at "new" would not be mistaken for a folder.
    // The 07777 mask then drops the file type bits and keeps the permissions.
    struct stat st {};
    ASSERT_EQ(::lstat((root / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u); // 0777 less the umask
    EXPECT_FALSE(fs::exists(root / "missing")); // the link was not followed
}

// ---------------------------------------------------------------------------
// Relative paths

// The working directory for one test.
class WorkingDirectory {
public:
    // The old directory is read in the initialiser list, before the body changes it; the other way
    // round the destructor would return to the wrong place.
    explicit WorkingDirectory(const fs::path& to) : m_old(fs::current_path()) { fs::current_path(to); }
    ~WorkingDirectory() { fs::current_path(m_old); }
    // A copy would switch the directory back a second time, whenever its own scope ended.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path m_old;
};

// Each name is chosen so that a lookup or creation through the working directory could succeed:
// "file" and "dir" exist there, and "new" is free. A refusal therefore comes from the path being
// relative, not from a missing entry.
TEST(FileApiTest, NoFileCallResolvesARelativePathThroughTheWorkingDirectory)
{
    ScratchFolder scratch("relative");
    fs::create_directories(scratch.Path("work/dir"));
    ScratchFolder::Write(scratch.Path("work/file"), "x");
    // Declared after the scratch folder and so destroyed before it: the process has left the
    // folder by the time the scratch object goes.
    const WorkingDirectory cwd(scratch.Path("work"));
    const auto before = ScratchFolder::ListTree(scratch.Path("work"));

    struct Row {
        const char* name;
        std::function<bool()> refused; // true when the call failed as a relative path does
    };
    const Row rows[] = {
        {"GetFileAttributesW",
         [] {
             SetLastError(0);
             return GetFileAttributesW(u"file") == INVALID_FILE_ATTRIBUTES &&
                    GetLastError() == ERROR_INVALID_PARAMETER;
         }},
        {"GetFileAttributesW of the working directory itself",
         [] { return GetFileAttributesW(u".") == INVALID_FILE_ATTRIBUTES; }},
        {"CreateDirectoryW",
         [] {
             SetLastError(0);
             return !CreateDirectoryW(u"new", nullptr) && GetLastError() == ERROR_INVALID_PARAMETER;
         }},
        {"CreateDirectoryW below a folder", [] { return !CreateDirectoryW(u"dir\\new", nullptr); }},
        {"_waccess", [] { return _waccess(u"file", 0) == -1 && _waccess(u"dir", 2) == -1; }},
        {"CStdioFile::Open",
         [] {
             CStdioFile file;
             CFileException error;
             // This class reports the cause through the exception object passed in, so the row
             // checks m_cause and not the last error.
             return !file.Open(u"file", CStdioFile::modeRead | CStdioFile::typeText, &error) &&
                    error.m_cause == CFileException::badPath;
         }},
        {"the download's target file",
         [] { return URLDownloadToFileW(nullptr, u"http://127.0.0.1:9/x", u"new.txt", 0, nullptr) == E_INVALIDARG; }},
        {"a job's root",
         [] {
             CFolderRoot root(u"dir");
             SetLastError(0);
             // Constructing the root with a relative path is not checked by itself; the refusal is
             // looked for in Flush.
             return !root.Flush() && GetLastError() == ERROR_INVALID_PARAMETER;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.refused());
    }
    // Catches a call that reports failure but has already created something.
    EXPECT_EQ(ScratchFolder::ListTree(scratch.Path("work")), before) << "nothing was made in the working directory";
}

struct FullPathRow {
    const char* name;
    std::string given;
    std::string full; // "@CWD" stands for the working directory
};

// "On paper" means by text alone: in "out/./sub/../x" the dot goes and "sub/.." cancels out,
// giving "out/x", though neither "out" nor "sub" exists on disk.
const FullPathRow kFullPathRows[] = {
    {"a relative name", "out", "@CWD/out"},
    {"a dot", ".", "@CWD"},
    {"a trailing slash", "out/", "@CWD/out"},
    {"a trailing backslash", "out\\", "@CWD/out"},
    {"dot levels on paper", "out/./sub/../x", "@CWD/out/x"},
    {"a link kept as it is named", "link/x", "@CWD/link/x"},
    {"above the working directory", "../x", "@PARENT/x"},
    {"an absolute path normalised", "/a//b/./c/..", "/a/b"},
    {"above the top stays there", "/../..", "/"},
    {"backslashes separate", "\\a\\b", "/a/b"},
};

// gtest finds this overload by argument type and prints the row's name in place of the struct's
// raw bytes.
void PrintTo(const FullPathRow& row, std::ostream* os) { *os << row.name; }

class FullPathTest : public ::testing::TestWithParam<FullPathRow> {};

TEST_P(FullPathTest, IsTheNameJoinedToTheWorkingDirectoryAndNormalisedOnPaper)
{
    const FullPathRow& row = GetParam();
    ScratchFolder scratch("fullpath");
    fs::create_directories(scratch.Path("work"));
    // The link leads to "/", so resolving "link/x" on disk would give "/x"; the row expects the
    // link's own name to stay.
    fs::create_directory_symlink("/", scratch.Path("work/link"));
    const WorkingDirectory cwd(scratch.Path("work"));
    std::string expected = row.full;
    for (const auto& [mark, path] : {std::pair<std::string, fs::path>{"@CWD", scratch.Path("work")},
                                     {"@PARENT", scratch.Root()}}) {
        // rfind with position 0 matches only at the start, so "@CWD/out" becomes the work folder's
        // path plus "/out", while a row such as "/a/b" is left alone.
        if (expected.rfind(mark, 0) == 0)
            expected = path.string() + expected.substr(mark.size());
    }

    const CString given = CString::FromUtf8(row.given);
    // A zero-sized buffer asks for the size. The expected length is taken from the converted
    // CString because the size counts UTF-16 units, not UTF-8 bytes.
    const DWORD needed = GetFullPathNameW(given, 0, nullptr, nullptr);
    ASSERT_EQ(needed, CString::FromUtf8(expected).GetLength() + 1u) << "the size with its terminating NUL";
    // Filled with '?' so that the terminating NUL has to come from the call; without it the text
    // compared below would run on.
    std::u16string buffer(needed, u'?');
    LPWSTR filePart = nullptr;
    // The return value has two meanings. For "/a/b" the size is 5: a buffer of 4 returns 5 again,
    // and a buffer of 5 returns 4, the length without the NUL.
    ASSERT_EQ(GetFullPathNameW(given, needed - 1, buffer.data(), &filePart), needed) << "one short asks again";
    ASSERT_EQ(GetFullPathNameW(given, needed, buffer.data(), &filePart), needed - 1);
    EXPECT_EQ(CString(buffer.c_str()).ToUtf8(), expected);
    const std::string last = fs::path(expected).filename().string();
    // For "/" there is no last component, so a null pointer and a pointer to an empty string both
    // count as right.
    EXPECT_EQ(filePart ? CString(filePart).ToUtf8() : std::string(), last);
}

// gtest allows only letters, digits and underscores in a test name, hence the conversion of the
// row's sentence.
INSTANTIATE_TEST_SUITE_P(Rows, FullPathTest, ::testing::ValuesIn(kFullPathRows),
                         [](const auto& info) { return RowName(info.param.name); });

// Even the size query fails here: 0 is the failure value, as any real path needs room for at least
// its NUL.
TEST(FullPathTest, AnEmptyNameHasNoFullPath)
{
    SetLastError(0);
    EXPECT_EQ(GetFullPathNameW(u"", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
