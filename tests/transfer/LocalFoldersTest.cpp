#include "LocalFolders.h"

#include "FileApi.h"
#include "Handles.h"
#include "Messages.h"
#include "NativeEventPump.h"
#include "NativePath.h"
#include "ShellScript.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "TempPath.h"
#include "Threads.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const CString kBrowseTitle = u"Please select a folder for storing received files :";

std::string Utf8(const CString& s) { return s.ToUtf8(); }

// A fresh folder below the system's temporary folder, removed afterwards.
class CScratch {
public:
    CScratch()
    {
        std::string pattern = (fs::temp_directory_path() / "LocalFoldersTest-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
    }
    ~CScratch()
    {
        std::error_code ec;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }
    const fs::path& Root() const { return m_root; }

private:
    fs::path m_root;
};

// Every entry below root: folders end with '/', links are "name@target",
// files are plain names.
std::set<std::string> ListTree(const fs::path& root)
{
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).generic_string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
            name += "@" + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status))
            name += "/";
        out.insert(name);
    }
    return out;
}

std::string Join(const std::set<std::string>& names)
{
    std::string out;
    for (const auto& n : names)
        out += "  " + n + "\n";
    return out;
}

// ---------------------------------------------------------------------------
// CreateDirectoryTree

struct TreeCase {
    const char* name;
    std::vector<std::string> before; // entries below the base, in ListTree's notation
    bool baseEndsWithSeparator;
    CString relative;
    std::set<std::string> after; // the whole base afterwards
};

class CreateDirectoryTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        fs::create_directory(m_scratch.Root() / "base");
        fs::create_directory(m_scratch.Root() / "cwd");
        // A path taken as relative would land here.
        fs::current_path(m_scratch.Root() / "cwd");
    }
    void TearDown() override { fs::current_path(m_oldCwd); }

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

    CScratch m_scratch;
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
        fs::remove_all(base);
        fs::create_directory(base);
        for (const auto& entry : c.before)
            Plant(entry);

        CString strBase = CString::FromUtf8(base.string());
        if (c.baseEndsWithSeparator)
            strBase += u'\\';
        CreateDirectoryTree(strBase, c.relative);

        std::set<std::string> expected{"base/", "cwd/"};
        for (const auto& entry : c.after)
            expected.insert("base/" + entry);
        const std::set<std::string> actual = ListTree(m_scratch.Root());
        EXPECT_EQ(actual, expected) << "scratch holds:\n" << Join(actual);
        for (const auto& entry : c.before) {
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
        const std::set<std::string> walked = ListTree(m_scratch.Root());

        fs::remove_all(base);
        fs::create_directory(base);
        CJobFolders folders(strBase);
        folders.CreateFor(path);
        EXPECT_EQ(ListTree(m_scratch.Root()), walked);
    }
}

TEST_F(CreateDirectoryTreeTest, AJobWalksEachFolderOnce)
{
    const fs::path base = m_scratch.Root() / "base";
    CJobFolders folders(CString::FromUtf8(base.string()));
    folders.CreateFor(u"a\\b\\f1.txt");
    ASSERT_TRUE(fs::is_directory(base / "a" / "b"));

    // Gone behind the job's back: the job does not look again for the same folders...
    fs::remove(base / "a" / "b");
    folders.CreateFor(u"a\\b\\f2.txt");
    EXPECT_FALSE(fs::exists(base / "a" / "b"));
    // ...but does for others, also below folders it knows.
    folders.CreateFor(u"a\\c\\f3.txt");
    folders.CreateFor(u"a\\b\\d\\f4.txt");
    EXPECT_TRUE(fs::is_directory(base / "a" / "c"));
    EXPECT_TRUE(fs::is_directory(base / "a" / "b" / "d"));
}

// ---------------------------------------------------------------------------
// File calls of the layer

TEST(FileApiTest, AttributesAndCreationReportWhatIsThere)
{
    CScratch scratch;
    const fs::path root = scratch.Root();
    fs::create_directory(root / "dir");
    std::ofstream(root / "file") << "x";
    std::ofstream(root / "readonly") << "x";
    fs::permissions(root / "readonly", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink("missing", root / "link");

    struct Row {
        const char* name;
        std::string path; // Windows style
        DWORD attributes;
        DWORD error; // after a failed lookup
    };
    const std::string r = root.string();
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
    const CreateRow creates[] = {
        {"new folder", r + "\\new", TRUE, 0},
        {"same folder again", r + "\\new", FALSE, ERROR_ALREADY_EXISTS},
        {"a file has the name", r + "\\file", FALSE, ERROR_ALREADY_EXISTS},
        {"a link has the name", r + "\\link", FALSE, ERROR_ALREADY_EXISTS},
        {"parent missing", r + "\\none\\x", FALSE, ERROR_PATH_NOT_FOUND},
        {"below a file", r + "\\file\\x", FALSE, ERROR_PATH_NOT_FOUND},
        {"name too long", r + "\\" + std::string(300, 'n'), FALSE, ERROR_FILENAME_EXCED_RANGE},
    };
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
    struct stat st {};
    ASSERT_EQ(::lstat((root / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u); // 0777 less the umask
    EXPECT_FALSE(fs::exists(root / "missing")); // the link was not followed
}

// ---------------------------------------------------------------------------
// The temporary folder

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("TMPDIR"))
            m_oldTmpdir = old;
        m_tmpdir = m_scratch.Root() / "tmp";
        fs::create_directory(m_tmpdir);
        ::setenv("TMPDIR", m_tmpdir.c_str(), 1);
    }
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
        const std::string folder = Utf8(GetTempFolder());
        fs::path place = fs::path(folder).parent_path();
        fs::remove_all(place);
        return place;
    }

    CScratch m_scratch;
    fs::path m_tmpdir;
    std::optional<std::string> m_oldTmpdir;
};

void ExpectPrivateFolder(const std::string& folder)
{
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    struct stat st {};
    ASSERT_EQ(::lstat(folder.substr(0, folder.size() - 1).c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(TempFolderTest, PrivateFolderInsideTmpdirOrTmp)
{
    std::string shadyBase = (m_scratch.Root() / "a\\b").string();
    fs::create_directory(shadyBase);
    std::ofstream(m_scratch.Root() / "file") << "x";
    struct Row {
        const char* name;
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
        EXPECT_EQ(Utf8(GetTempFolder()), folder);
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
    const DWORD required = GetTempPathA(0, nullptr);
    ASSERT_GT(required, 1u);
    const DWORD length = required - 1;

    std::vector<char> exact(required, 'x');
    EXPECT_EQ(GetTempPathA(required, exact.data()), length);
    EXPECT_EQ(exact[length], '\0');
    EXPECT_EQ(std::string(exact.data()).size(), length);
    ExpectPrivateFolder(exact.data());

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
        fs::perms permsAfter; // of the planted folder (or link target)
    };
    std::vector<Row> rows = {
        {"link to a private folder of ours",
         [&] {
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
        fs::remove_all(place);
        fs::remove_all(elsewhere);
        row.plant();
        const std::set<std::string> before = ListTree(m_scratch.Root());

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
        EXPECT_EQ(freshDir.filename().string().rfind(place.filename().string() + "-", 0), 0u) << fresh;
        // Later calls keep to the same fresh folder.
        EXPECT_EQ(Utf8(GetTempFolder()), fresh);
        const std::string target = ToNativePath(folder + u"ProductList.txt");
        std::ofstream(target) << "x";
        EXPECT_TRUE(fs::is_regular_file(freshDir / "ProductList.txt"));
        std::set<std::string> after = ListTree(m_scratch.Root());
        std::erase_if(after, [&](const std::string& entry) {
            return entry.rfind(fs::relative(freshDir, m_scratch.Root()).generic_string(), 0) == 0;
        });
        EXPECT_EQ(after, before) << "the planted folder, and what it leads to, are as they were";
        if (row.permsAfter != fs::perms::none) {
            EXPECT_EQ(fs::status(place).permissions(), row.permsAfter);
        }
        fs::remove_all(freshDir);
    }
}

// ---------------------------------------------------------------------------
// The folder chooser through the scripted seam

TEST(BrowseForFolderTest, ReturnsTheScriptedAnswerAndShowsTheTitle)
{
    const CString fits = u"/" + CString(u'x', MAX_PATH - 2); // MAX_PATH - 1 characters and the NUL
    const CString tooLong = u"/" + CString(u'x', MAX_PATH - 1);
    struct Row {
        const char* name;
        std::optional<CString> answer; // nullopt: cancel
        CString expected;
    };
    const Row rows[] = {
        {"a folder", CString(u"/srv/files/\u00DCber \u4E2D"), CString(u"/srv/files/\u00DCber \u4E2D")},
        {"cancel", std::nullopt, CString()},
        {"longest path that fits", fits, fits},
        {"path of MAX_PATH characters", tooLong, CString()},
        {"an item without a path", CString(), CString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CShellScript script;
        if (row.answer)
            script.QueueFolder(*row.answer);
        else
            script.QueueFolderCancel();
        EXPECT_EQ(Utf8(BrowseForFolder()), Utf8(row.expected));
        const std::vector<CString> titles = script.FolderChooserTitles();
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(Utf8(titles[0]), Utf8(kBrowseTitle));
    }
}

TEST(BrowseForFolderTest, AnswersAreTakenInOrderAndRunOutAsCancel)
{
    CShellScript script;
    script.QueueFolder(u"/first");
    script.QueueFolderCancel();
    script.QueueFolder(u"/third");
    EXPECT_EQ(BrowseForFolder(), u"/first");
    EXPECT_EQ(BrowseForFolder(), u"");
    EXPECT_EQ(BrowseForFolder(), u"/third");
    EXPECT_EQ(BrowseForFolder(), u"");
    EXPECT_EQ(script.FolderChooserTitles().size(), 4u);
}

TEST(ShellScriptTest, MessageBoxesAreAnsweredAndRecordedFromAnyThread)
{
    int answer = 0;
    EXPECT_FALSE(ShellScriptTakeMessageBoxAnswer(u"unscripted", u"c", 0, &answer));
    CShellScript script;
    script.QueueMessageBoxAnswer(6);
    int first = 0;
    int second = 0;
    std::thread shower([&] {
        ShellScriptTakeMessageBoxAnswer(u"Error downloading file!", u"brevant", 0x30, &first);
        ShellScriptTakeMessageBoxAnswer(u"Download complete", u"brevant", 0, &second);
    });
    EXPECT_TRUE(script.WaitForMessageBoxes(2, std::chrono::seconds(20)));
    shower.join();
    EXPECT_EQ(first, 6);
    EXPECT_EQ(second, CShellScript::kDefaultMessageBoxAnswer);
    const auto boxes = script.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Error downloading file!");
    EXPECT_EQ(boxes[0].caption, u"brevant");
    EXPECT_EQ(boxes[0].type, 0x30u);
    EXPECT_EQ(boxes[1].text, u"Download complete");
}

// ---------------------------------------------------------------------------
// The real folder chooser on the offscreen platform

// Lets the thread's message waits service Qt, as the GUI thread's do.
class CQtPump : public INativeEventPump {
public:
    CQtPump() : m_dispatcher(QAbstractEventDispatcher::instance()) { SetThreadNativeEventPump(this); }
    ~CQtPump() override { SetThreadNativeEventPump(nullptr); }
    void Pump(bool block, DWORD timeoutMs) override
    {
        if (block && timeoutMs != INFINITE)
            QTimer::singleShot(static_cast<int>(timeoutMs), [] {});
        m_dispatcher->processEvents(block ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    }
    void WakeUp() override { m_dispatcher->wakeUp(); }

private:
    QAbstractEventDispatcher* m_dispatcher;
};

// Ends a hung chooser loop with WM_QUIT so the test fails instead of hanging.
class CWatchdog {
public:
    explicit CWatchdog(DWORD threadId)
        : m_thread([this, threadId] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(30), [this] { return m_stop; }))
                  PostThreadMessageW(threadId, WM_QUIT, 99, 0);
          })
    {
    }
    ~CWatchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::thread m_thread;
};

QFileDialog* FindChooser()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

class RealChooserTest : public ::testing::Test {
protected:
    int m_argc = 1;
    char m_arg0[16] = "transfer_tests";
    char* m_argv[2] = {m_arg0, nullptr};
    QApplication m_app{m_argc, m_argv};
    CQtPump m_pump;
    CWatchdog m_watchdog{GetCurrentThreadId()};
};

TEST_F(RealChooserTest, ConfirmedFolderIsReturned)
{
    CScratch scratch;
    const std::string chosen = fs::canonical(scratch.Root()).string();
    QString seenTitle;
    bool seenDirsOnly = false;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = FindChooser();
        if (!dialog) {
            PostQuitMessage(1);
            return;
        }
        seenTitle = dialog->windowTitle();
        seenDirsOnly = dialog->fileMode() == QFileDialog::Directory;
        dialog->setDirectory(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept(); // what the dialog's Choose button does
    });
    EXPECT_EQ(Utf8(BrowseForFolder()), chosen);
    EXPECT_EQ(seenTitle.toStdString(), Utf8(kBrowseTitle));
    EXPECT_TRUE(seenDirsOnly);
    EXPECT_EQ(FindChooser(), nullptr);
}

TEST_F(RealChooserTest, CancelReturnsEmpty)
{
    bool found = false;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = FindChooser();
        found = dialog != nullptr;
        if (dialog)
            static_cast<QDialog*>(dialog)->reject();
        else
            PostQuitMessage(1);
    });
    EXPECT_EQ(BrowseForFolder(), u"");
    EXPECT_TRUE(found);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && m.message == WM_QUIT);
}

// The shutdown, begun on another thread as a signal's watcher does, closes
// the chooser as a cancel; a chooser asked for afterwards never opens.
TEST_F(RealChooserTest, AShutdownFromAnotherThreadClosesTheChooserAsACancel)
{
    ResetShutdownForTesting();
    bool found = false;
    std::thread other;
    QTimer::singleShot(0, [&] {
        found = FindChooser() != nullptr;
        other = std::thread([] { BeginShutdown(); });
    });
    EXPECT_EQ(BrowseForFolder(), u"");
    other.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(FindChooser(), nullptr);

    bool openedLater = false;
    QTimer::singleShot(0, [&] {
        openedLater = FindChooser() != nullptr;
        if (QFileDialog* dialog = FindChooser())
            static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_EQ(BrowseForFolder(), u"");
    QApplication::processEvents(); // the timer has had its turn
    ResetShutdownForTesting();
    EXPECT_FALSE(openedLater);
}

TEST_F(RealChooserTest, QuitWhileOpenClosesTheChooserAndIsPostedAgain)
{
    QTimer::singleShot(0, [] { PostQuitMessage(7); });
    EXPECT_EQ(BrowseForFolder(), u"");
    EXPECT_EQ(FindChooser(), nullptr);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
}

} // namespace
