/*
 * Checks where GetTempFolder and GetTempPathA put the per-user temporary folder, that it is
 * private, and which error code a failure leaves. The fixture points TMPDIR at a folder inside a
 * scratch tree before each test and puts the old value back afterwards. The tests then vary
 * TMPDIR, the umask, what already stands in the folder's place, the application name and the
 * number of free descriptors. All of these belong to the whole process, so a test that changes one
 * has to undo it before other code depends on it. Listings of the scratch tree taken before and
 * after a call show what the call touched.
 */
#include "LocalFolders.h"

#include "AppName.h"
#include "DescriptorLimit.h"
#include "FileErrors.h"
#include "Handles.h"
#include "NativePath.h"
#include "ScratchFolder.h"
#include "TempPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Utf8(const CString& s) { return s.ToUtf8(); }

// ---------------------------------------------------------------------------
// The temporary folder

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string before setenv runs, since the pointer getenv returns may not
        // outlive a change of the variable.
        if (const char* old = std::getenv("TMPDIR"))
            m_oldTmpdir = old;
        m_tmpdir = m_scratch.Root() / "tmp";
        fs::create_directory(m_tmpdir);
        ::setenv("TMPDIR", m_tmpdir.c_str(), 1);
    }
    // A variable that was unset goes back to being unset, not to an empty string; the two are
    // separate rows in the tests below.
    void TearDown() override
    {
        if (m_oldTmpdir)
            ::setenv("TMPDIR", m_oldTmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // The per-user folder inside TMPDIR, learnt from the layer and removed
    // again, so a test can plant something in its place.
    fs::path PrivateFolderPlace()
    {
        // The call creates the folder as well as naming it, so it has to be removed again before
        // anything can be planted there.
        const std::string folder = Utf8(GetTempFolder());
        // The path ends in a slash, so parent_path strips just that: "/t/name/" becomes "/t/name".
        fs::path place = fs::path(folder).parent_path();
        fs::remove_all(place);
        return place;
    }

    ScratchFolder m_scratch{"test"};
    fs::path m_tmpdir;
    // Holds no value when TMPDIR was not set at all, which TearDown tells apart from a value that
    // is empty.
    std::optional<std::string> m_oldTmpdir;
};

// The ASSERT lines return from this helper alone; the calling test goes on after a failure here.
void ExpectPrivateFolder(const std::string& folder)
{
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    struct stat st {};
    // The trailing slash is cut off because lstat on "name/" would follow a link, and a link to a
    // good folder would then pass for the folder itself.
    ASSERT_EQ(::lstat(folder.substr(0, folder.size() - 1).c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly 0700
    // with none of them set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(TempFolderTest, PrivateFolderInsideTmpdirOrTmp)
{
    // This folder exists and can be used, so falling back to /tmp in its row comes from the
    // backslash in its name and not from a missing folder.
    std::string shadyBase = (m_scratch.Root() / "a\\b").string();
    fs::create_directory(shadyBase);
    std::ofstream(m_scratch.Root() / "file") << "x";
    struct Row {
        const char* name;
        // No value means TMPDIR is unset for the row; an empty string means it is set to nothing.
        std::optional<std::string> tmpdir;
        fs::path parent;
        mode_t umask;
    };
    const Row rows[] = {
        {"TMPDIR", m_tmpdir.string(), m_tmpdir, 022},
        {"TMPDIR with trailing slash", m_tmpdir.string() + "/", m_tmpdir, 022},
        {"umask that leaves the owner nothing", m_tmpdir.string(), m_tmpdir, 0777},
        {"unset", std::nullopt, "/tmp", 022},
        {"empty", std::string(), "/tmp", 022},
        {"relative", std::string("relative/dir"), "/tmp", 022},
        {"missing folder", (m_scratch.Root() / "missing").string(), "/tmp", 022},
        {"a file", (m_scratch.Root() / "file").string(), "/tmp", 022},
        {"backslash in the name", shadyBase, "/tmp", 022},
        {"not UTF-8", m_tmpdir.string() + "\xff", "/tmp", 022},
    };
    std::optional<std::string> folderName;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.tmpdir)
            ::setenv("TMPDIR", row.tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // With a mask of 0777 a newly made folder would have no permission bits left, so the layer
        // has to set the mode itself. The old mask returns straight after the call, before the
        // test creates anything of its own.
        const mode_t oldMask = ::umask(row.umask);
        const std::string folder = Utf8(GetTempFolder());
        ::umask(oldMask);
        ExpectPrivateFolder(folder);
        const fs::path dir = fs::path(folder).parent_path();
        EXPECT_EQ(dir.parent_path(), row.parent) << folder;
        // One name for the folder, wherever it is.
        if (!folderName)
            folderName = dir.filename().string();
        EXPECT_EQ(dir.filename().string(), *folderName);
        // The folder exists by now, so this second call covers finding it again instead of making
        // it.
        EXPECT_EQ(Utf8(GetTempFolder()), folder);
        // Removing it makes the next row that uses m_tmpdir create the folder anew; otherwise the
        // umask row would just find the one made under 022. A folder under /tmp lies outside the
        // scratch tree and stays.
        if (row.parent == m_tmpdir)
            fs::remove_all(dir);
    }
    // Callers append a file name directly.
    ::setenv("TMPDIR", m_tmpdir.c_str(), 1);
    const CString file = GetTempFolder() + u"ProductList.txt";
    std::ofstream(ToNativePath(file)) << "x";
    EXPECT_TRUE(fs::is_regular_file(ToNativePath(file)));
}

TEST_F(TempFolderTest, GetTempPathAFollowsTheLengthConvention)
{
    // A size of 0 asks for the room needed, counting the terminator: a path of 20 characters gives
    // 21 here, and 20 as the length once it is written.
    const DWORD required = GetTempPathA(0, nullptr);
    ASSERT_GT(required, 1u);
    const DWORD length = required - 1;

    // Filled with 'x' so that the terminator checked at exact[length] must have been written by
    // the call.
    std::vector<char> exact(required, 'x');
    EXPECT_EQ(GetTempPathA(required, exact.data()), length);
    EXPECT_EQ(exact[length], '\0');
    EXPECT_EQ(std::string(exact.data()).size(), length);
    ExpectPrivateFolder(exact.data());

    // One character too few: the call returns the size needed, terminator included, instead of the
    // length written.
    std::vector<char> shorter(length, 'x');
    EXPECT_EQ(GetTempPathA(length, shorter.data()), required);
    EXPECT_EQ(std::string(shorter.begin(), shorter.end()), std::string(length, 'x')); // left alone
}

TEST_F(TempFolderTest, APlantedFolderIsLeftAloneAndAFreshPrivateOneServesTheRun)
{
    const fs::path place = PrivateFolderPlace();
    const fs::path elsewhere = m_scratch.Root() / "elsewhere";
    struct Row {
        const char* name;
        std::function<void()> plant;
        bool accepted;
        // The value none marks rows with no planted folder to look at, and the check of the
        // permissions is skipped for them.
        fs::perms permsAfter; // of the planted folder (or link target)
    };
    std::vector<Row> rows = {
        {"link to a private folder of ours",
         [&] {
             // The target is made private and ours, so it would pass the checks on owner and mode;
             // what has to be refused is the link.
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, place);
         },
         false, fs::perms::owner_all},
        {"dangling link", [&] { fs::create_directory_symlink(elsewhere, place); }, false, fs::perms::none},
        {"a file", [&] { std::ofstream(place) << "x"; }, false, fs::perms::none},
        {"folder others can write",
         [&] {
             fs::create_directory(place);
             // Set in a second step because the mode given by create_directory is cut down by the
             // umask.
             fs::permissions(place, fs::perms::all);
         },
         false, fs::perms::all},
        {"folder the group can write",
         [&] {
             fs::create_directory(place);
             fs::permissions(place, fs::perms::owner_all | fs::perms::group_write);
         },
         false, fs::perms::owner_all | fs::perms::group_write},
        {"folder others can read is tightened",
         [&] {
             fs::create_directory(place);
             fs::permissions(place, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
         },
         true, fs::perms::owner_all},
    };
    // Giving a folder to another user takes root, so this row exists just for runs as root.
    if (::geteuid() == 0) {
        rows.push_back({"folder of another user",
                        [&] {
                            fs::create_directory(place);
                            fs::permissions(place, fs::perms::owner_all);
                            ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
                        },
                        false, fs::perms::owner_all});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing a link this way leaves its target in place, which is why elsewhere is cleared
        // separately.
        fs::remove_all(place);
        fs::remove_all(elsewhere);
        row.plant();
        // Taken after planting, so the planted entry itself is part of what must stay unchanged.
        const std::set<std::string> before = ScratchFolder::ListTree(m_scratch.Root());

        SetLastError(0);
        char buffer[4096];
        const DWORD length = GetTempPathA(sizeof(buffer), buffer);
        const CString folder = GetTempFolder();
        if (row.accepted) {
            EXPECT_EQ(std::string(buffer, length), place.string() + "/");
            EXPECT_EQ(Utf8(folder), place.string() + "/");
            EXPECT_EQ(fs::status(place).permissions(), row.permsAfter);
            continue;
        }
        // A fresh private folder beside the planted one, and nothing through it.
        ASSERT_GT(length, 0u);
        const std::string fresh(buffer, length);
        EXPECT_EQ(Utf8(folder), fresh);
        ExpectPrivateFolder(fresh);
        const fs::path freshDir = fs::path(fresh).parent_path();
        EXPECT_NE(freshDir, place);
        EXPECT_EQ(freshDir.parent_path(), place.parent_path());
        // A match at position 0 means "starts with": beside "name-7" the fresh folder is called
        // "name-7-" and something more.
        EXPECT_EQ(freshDir.filename().string().rfind(place.filename().string() + "-", 0), 0u) << fresh;
        // Later calls keep to the same fresh folder.
        EXPECT_EQ(Utf8(GetTempFolder()), fresh);
        const std::string target = ToNativePath(folder + u"ProductList.txt");
        std::ofstream(target) << "x";
        EXPECT_TRUE(fs::is_regular_file(freshDir / "ProductList.txt"));
        std::set<std::string> after = ScratchFolder::ListTree(m_scratch.Root());
        // Drops the fresh folder and the file just written in it from the listing; whatever else
        // differs from before was touched outside that folder.
        std::erase_if(after, [&](const std::string& entry) {
            return entry.rfind(fs::relative(freshDir, m_scratch.Root()).generic_string(), 0) == 0;
        });
        EXPECT_EQ(after, before) << "the planted folder, and what it leads to, are as they were";
        if (row.permsAfter != fs::perms::none) {
            // status follows links, so in the link row this reads the mode of the target.
            EXPECT_EQ(fs::status(place).permissions(), row.permsAfter);
        }
        // Cleared so that the fresh folder does not turn up in the next row's first listing.
        fs::remove_all(freshDir);
    }
}

// A folder that cannot be had fails with the code of its cause, and only a
// name taken by others makes a fresh folder.
TEST_F(TempFolderTest, AFailureIsTheCodeOfItsCause)
{
    const std::string uid = std::to_string(::geteuid());
    struct Row {
        const char* name;
        std::string program;
        bool linkInPlace; // a link to a private folder of ours at $TMPDIR/<program>-<uid>
        bool noDescriptorLeft;
        DWORD error;
    };
    // File names on Linux may have 255 bytes. The first name, at 260, is too long by itself. The
    // second is sized to 250 with its uid: for uid 1000 that is 245 letters and "-1000", which
    // fits, but leaves just 5 bytes for a suffix.
    const Row rows[] = {
        {"a folder name longer than a name may be", std::string(260, 'n'), false, false, ERROR_FILENAME_EXCED_RANGE},
        {"a link in the folder s place and no room for a fresh name beside it",
         std::string(250 - 1 - uid.size(), 'n'), true, false, ERROR_FILENAME_EXCED_RANGE},
        {"no descriptor left", "brevant", false, true, ERROR_TOO_MANY_OPEN_FILES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_tmpdir);
        fs::create_directory(m_tmpdir);
        const std::string usual = row.program + "-" + uid;
        if (row.linkInPlace) {
            fs::create_directory(m_scratch.Root() / "elsewhere");
            fs::permissions(m_scratch.Root() / "elsewhere", fs::perms::owner_all);
            fs::create_directory_symlink(m_scratch.Root() / "elsewhere", m_tmpdir / usual);
        }
        const std::set<std::string> before = ScratchFolder::ListTree(m_scratch.Root());
        AfxSetAppName(CString::FromUtf8(row.program));
        SetLastError(0);
        DWORD length = 0;
        {
            DescriptorLimit limit(8);
            ASSERT_TRUE(limit.Lowered());
            std::vector<int> held;
            if (row.noDescriptorLeft) {
                // Opens the root folder until open fails, so that GetTempPathA starts with no
                // descriptor free. The descriptors are closed again before the tree is listed,
                // which needs some itself.
                for (int fd; (fd = ::open("/", O_RDONLY | O_CLOEXEC)) >= 0;)
                    held.push_back(fd);
            }
            char buffer[4096];
            length = GetTempPathA(sizeof(buffer), buffer);
            for (const int fd : held)
                ::close(fd);
        }
        // Read before the name is set back and the checks run, since later calls may replace the
        // code.
        const DWORD error = GetLastError();
        AfxSetAppName(u"brevant");
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(error, row.error);
        std::set<std::string> after = ScratchFolder::ListTree(m_scratch.Root());
        // The folder itself is made before it is opened.
        after.erase("tmp/" + usual + "/");
        EXPECT_EQ(after, before) << "no fresh folder beside the usual one, the link as it was";
    }
}

} // namespace
