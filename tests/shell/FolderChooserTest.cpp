/*
 * Checks what BrowseForFolder returns for a chosen folder, a cancel, an overlong path, a shutdown
 * and a quit. The first tests queue answers in a CFolderChooserScript, which BrowseForFolder takes
 * in order, and also try the item-to-path call at its buffer limits. The later ones open a real
 * QFileDialog under RealChooserTest, where a timer set before the blocking call acts on the dialog
 * from inside the chooser's own loop. There the QApplication must exist before the pump that
 * serves its events.
 */
#include "LocalFolders.h"

#include "Messages.h"
#include "NativeEventPump.h"
#include "ScratchFolder.h"
#include "FolderBrowserTesting.h"
#include "ItemIdList.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "Threads.h"
#include "Watchdog.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const CString kBrowseTitle = u"Please select a folder for storing received files :";

std::string Utf8(const CString& s) { return s.ToUtf8(); }

// ---------------------------------------------------------------------------
// The folder chooser through the scripted seam

TEST(BrowseForFolderTest, ReturnsTheScriptedAnswerAndShowsTheTitle)
{
    // Linux allows paths far longer than MAX_PATH; the longest that Windows'
    // file calls take is the limit, a path beyond it names no usable folder.
    const CString pastMaxPath = u"/" + CString(u'x', MAX_PATH - 1);
    // The slash and kMaxLongPath - 2 letters make kMaxLongPath - 1 characters, which leaves one
    // place for the NUL. The next path is one character longer and has no place left for it.
    const CString longest = u"/" + CString(u'x', static_cast<int>(kMaxLongPath) - 2);
    const CString tooLong = u"/" + CString(u'x', static_cast<int>(kMaxLongPath) - 1);
    struct Row {
        const char* name;
        std::optional<CString> answer; // nullopt: cancel
        CString expected;
    };
    const Row rows[] = {
        {"a folder", CString(u"/srv/files/\u00DCber \u4E2D"), CString(u"/srv/files/\u00DCber \u4E2D")},
        {"cancel", std::nullopt, CString()},
        {"path of MAX_PATH characters", pastMaxPath, pastMaxPath},
        {"longest path the file calls take", longest, longest},
        {"path longer than any file call takes", tooLong, CString()},
        // Told to the user by the command, which needs the path as it is.
        {"a backslash in a name", CString(u"/srv/a\\b"), CString(u"/srv/a\\b")},
        {"an item without a path", CString(), CString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new script for each row starts with no titles, so the count of one below belongs to
        // this row's call alone.
        CFolderChooserScript script;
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

TEST(BrowseForFolderTest, PathFromAnItemKeepsEachBuffersLimit)
{
    struct Row {
        const char* name;
        int length;    // of the item's path
        DWORD buffer;  // characters, the NUL included
        bool fits;
    };
    // A path fits when its length plus the NUL is at most the buffer: MAX_PATH - 1 characters fill
    // a MAX_PATH buffer exactly, and one more is refused.
    const Row rows[] = {
        {"MAX_PATH - 1 into MAX_PATH", MAX_PATH - 1, MAX_PATH, true},
        {"MAX_PATH into MAX_PATH", MAX_PATH, MAX_PATH, false},
        {"MAX_PATH into a long buffer", MAX_PATH, kMaxLongPath, true},
        {"longest into a long buffer", static_cast<int>(kMaxLongPath) - 1, kMaxLongPath, true},
        {"one more into a long buffer", static_cast<int>(kMaxLongPath), kMaxLongPath, false},
        {"anything into no buffer", 1, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CString path = u"/" + CString(u'p', row.length - 1);
        PIDLIST_ABSOLUTE pidl = CreateItemIdList(path);
        ASSERT_NE(pidl, nullptr);
        // One element more than the call is told about. It keeps its '?' unless the call writes
        // too far, and with a buffer of 0 it is the only element.
        std::vector<WCHAR> buffer(static_cast<std::size_t>(row.buffer) + 1, u'?');
        const BOOL ok = SHGetPathFromIDListEx(pidl, buffer.data(), row.buffer, GPFIDL_DEFAULT);
        EXPECT_EQ(ok != FALSE, row.fits);
        // A refused path must leave an empty string behind. A buffer of 0 has no room even for the
        // NUL, so its text is not looked at.
        if (row.buffer > 0)
            EXPECT_EQ(Utf8(CString(buffer.data())), row.fits ? Utf8(path) : std::string());
        // Nothing is written past the buffer.
        EXPECT_EQ(buffer[row.buffer], u'?');
        // The classic call takes no size and counts on MAX_PATH characters, so it can be compared
        // only with the rows of that size.
        if (row.buffer == MAX_PATH) {
            std::vector<WCHAR> classic(MAX_PATH);
            EXPECT_EQ(SHGetPathFromIDListW(pidl, classic.data()), ok);
        }
        CoTaskMemFree(pidl);
    }
}

// Any folder the chooser returns comes back as it is, whatever its length and
// characters, up to the longest path the file calls take.
TEST(BrowseForFolderTest, GeneratedFoldersComeBackWholeOrNotAtAll)
{
    // The seed differs on each run; the trace prints it with a failure so that the same paths can
    // be made again.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const char16_t alphabet[] = u"ab/ \\.-_\u00DC\u4E2D\U0001F600";
    // std::size counts the literal's closing NUL, which must not be drawn. The last character
    // takes two UTF-16 units, so a path may hold half of it; the paths are therefore compared as
    // CString and not as UTF-8.
    const std::u16string_view letters(alphabet, std::size(alphabet) - 1);
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::uniform_int_distribution<int> length(1, 2 * static_cast<int>(kMaxLongPath));
    CFolderChooserScript script;
    for (int i = 0; i < 200; ++i) {
        std::u16string text = u"/";
        // Every fourth path may be up to twice the limit long, so both outcomes come up; the
        // others stay below 400 characters. A length of 0 or 1 leaves just the slash.
        const int n = i % 4 == 0 ? length(rng) : length(rng) % 400;
        while (static_cast<int>(text.size()) < n)
            text += letters[pick(rng)];
        const CString path{std::u16string_view(text)};
        script.QueueFolder(path);
        const CString returned = BrowseForFolder();
        if (path.GetLength() < static_cast<int>(kMaxLongPath))
            ASSERT_EQ(returned, path) << "length " << path.GetLength();
        else
            ASSERT_TRUE(returned.IsEmpty()) << "length " << path.GetLength();
    }
}

TEST(BrowseForFolderTest, AnswersAreTakenInOrderAndRunOutAsCancel)
{
    CFolderChooserScript script;
    script.QueueFolder(u"/first");
    script.QueueFolderCancel();
    script.QueueFolder(u"/third");
    EXPECT_EQ(BrowseForFolder(), u"/first");
    EXPECT_EQ(BrowseForFolder(), u"");
    EXPECT_EQ(BrowseForFolder(), u"/third");
    EXPECT_EQ(BrowseForFolder(), u"");
    // The fourth call is counted too, although no queued answer was left for it.
    EXPECT_EQ(script.FolderChooserTitles().size(), 4u);
}

// ---------------------------------------------------------------------------
// The real folder chooser on the offscreen platform

// Lets the thread's message waits service Qt, as the GUI thread's do.
class CQtPump : public INativeEventPump {
public:
    // The dispatcher is the current thread's, so the object must be made on the GUI thread after
    // the QApplication.
    CQtPump() : m_dispatcher(QAbstractEventDispatcher::instance()) { SetThreadNativeEventPump(this); }
    ~CQtPump() override { SetThreadNativeEventPump(nullptr); }
    void Pump(bool block, DWORD timeoutMs) override
    {
        // WaitForMoreEvents has no time limit of its own. The empty timer supplies an event when
        // the time is up, which ends the wait.
        if (block && timeoutMs != INFINITE)
            QTimer::singleShot(static_cast<int>(timeoutMs), [] {});
        m_dispatcher->processEvents(block ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    }
    void WakeUp() override { m_dispatcher->wakeUp(); }

private:
    QAbstractEventDispatcher* m_dispatcher;
};

// Hidden dialogs do not count, so nullptr means that no chooser is open at the moment.
QFileDialog* FindChooser()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The order of the members matters. QApplication keeps referring to m_argc and m_argv, so they
// come first and outlive it, and m_pump needs the dispatcher that m_app brings. The thread id is
// captured while the fixture is built, so the quit reaches the test's thread whichever thread runs
// the watchdog's action.
class RealChooserTest : public ::testing::Test {
protected:
    int m_argc = 1;
    char m_arg0[16] = "shell_tests";
    char* m_argv[2] = {m_arg0, nullptr};
    QApplication m_app{m_argc, m_argv};
    CQtPump m_pump;
    // Ends a hung chooser loop with WM_QUIT so the test fails instead of hanging.
    Watchdog m_watchdog{std::chrono::seconds(30), [thread = GetCurrentThreadId()] {
                            PostThreadMessageW(thread, WM_QUIT, 99, 0);
                        }};
};

TEST_F(RealChooserTest, ConfirmedFolderIsReturned)
{
    ScratchFolder scratch("test");
    // The canonical path has no links or dots in it, so the returned text has just one spelling to
    // match.
    const std::string chosen = fs::canonical(scratch.Root()).string();
    QString seenTitle;
    bool seenDirsOnly = false;
    // The timer fires once the chooser's loop handles events. It copies out what the test needs,
    // because the dialog is gone when BrowseForFolder returns.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = FindChooser();
        // Without a dialog nothing would end the wait, so a quit is posted to get out of it.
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
    // A cancel must not leave a quit behind. When no message is waiting, the && stops before the
    // unset m is read.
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
        // Started from the timer, so the shutdown begins while BrowseForFolder is already waiting.
        other = std::thread([] { BeginShutdown(); });
    });
    EXPECT_EQ(BrowseForFolder(), u"");
    other.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(FindChooser(), nullptr);

    // If a chooser does open, the timer notes it and rejects it, so the test fails instead of
    // hanging. If none opens, processEvents below lets the timer fire while the variable it refers
    // to still exists.
    bool openedLater = false;
    QTimer::singleShot(0, [&] {
        openedLater = FindChooser() != nullptr;
        if (QFileDialog* dialog = FindChooser())
            static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_EQ(BrowseForFolder(), u"");
    QApplication::processEvents(); // the timer has had its turn
    // Done before the last check, so a failure there does not leave the shutdown standing for
    // later tests.
    ResetShutdownForTesting();
    EXPECT_FALSE(openedLater);
}

TEST_F(RealChooserTest, QuitWhileOpenClosesTheChooserAndIsPostedAgain)
{
    QTimer::singleShot(0, [] { PostQuitMessage(7); });
    EXPECT_EQ(BrowseForFolder(), u"");
    EXPECT_EQ(FindChooser(), nullptr);
    MSG m{};
    // The chooser's loop takes the quit out of the queue to end itself, so it has to post it again
    // for the outer loop, with the same exit code. The watchdog's quit carries 99 and could not
    // pass for this one.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
}

} // namespace
