/*
 * Checks message boxes both scripted and real. Scripted boxes are answered from a queue and
 * recorded, so their text, caption and type can be compared afterwards. Real boxes block inside
 * AfxMessageBox, so a single-shot timer set beforehand inspects or closes them from the box's own
 * event loop. The shutdown tests change state that outlives the test body, so they put it back
 * with ResetShutdownForTesting.
 */
#include "CWinApp.h"
#include "MessageBox.h"
#include "MessageBoxTesting.h"
#include "ShellScript.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "TestApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// The application's name is the whole layer's (AppName.h): the caption here,
// the temporary folder, partial files and User-Agent in the other parts.
TEST(MessageBoxTest, ScriptedBoxesAreRecordedWithTheApplicationsName)
{
    struct Row {
        const char* name;
        const WCHAR* given;
        std::string expected;
    };
    // The second row passes no name, so the expected one is computed from the running binary: a
    // link to /build/bin/some-tests gives "some-tests", as stem() drops the folder and the
    // extension.
    const Row rows[] = {
        {"a name given", u"brevant-tests", "brevant-tests"},
        {"none given: the executable's file name", nullptr,
         std::filesystem::read_symlink("/proc/self/exe").stem().string()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            CTestApp app(row.given);
            EXPECT_EQ(app.m_strAppName.ToUtf8(), row.expected);
            EXPECT_EQ(kernel::AppNameUtf8(), row.expected);
            CShellScript script;
            // One answer is queued for two boxes: the first box takes IDCANCEL although it is an
            // MB_OK box, and the second finds the queue empty and gets IDOK.
            script.QueueMessageBoxAnswer(IDCANCEL);
            EXPECT_EQ(AfxMessageBox(u"Error downloading file!\nname\n/tmp/x", MB_OK, 0), IDCANCEL);
            EXPECT_EQ(AfxMessageBox(u"Download complete"), IDOK);
            const auto boxes = script.MessageBoxes();
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[0].text, u"Error downloading file!\nname\n/tmp/x");
            EXPECT_EQ(boxes[0].caption.ToUtf8(), row.expected);
            EXPECT_EQ(boxes[0].type, MB_OK);
            EXPECT_EQ(boxes[1].text, u"Download complete");
        }
        // Runs after the row's app and script have left their scope, so a row's name is not what
        // the next one starts from.
        AfxSetAppName(u"brevant");
    }
}

TEST(MessageBoxTest, RealBoxIsModalShowsTheExclamationIconAndReturnsWhenClosed)
{
    CTestApp app(u"brevant-tests");
    QString seenTitle;
    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    bool seenModal = false;
    // Must be set before AfxMessageBox, which does not return until the box is closed. The click
    // on OK is what ends the call, and the box's properties are copied out first to be compared
    // once it is gone.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        seenModal = box->isModal();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(AfxMessageBox(u"Download complete", MB_OK, 0), IDOK);
    EXPECT_EQ(seenTitle, QStringLiteral("brevant-tests"));
    EXPECT_EQ(seenText, QStringLiteral("Download complete"));
    // The call passes plain MB_OK with no icon flag, so the warning icon is expected by default.
    EXPECT_EQ(seenIcon, QMessageBox::Warning);
    EXPECT_TRUE(seenModal);
}

TEST(MessageBoxTest, NothingIsShownOnceTheMainWindowHasClosed)
{
    CTestApp app(u"brevant-tests");
    BeginShutdown();
    bool shown = false;
    QTimer::singleShot(0, [&] { shown = QApplication::activeModalWidget() != nullptr; });
    EXPECT_EQ(AfxMessageBox(u"late"), IDOK);
    // Gives the timer a chance to run if AfxMessageBox returned without an event loop; the lambda
    // refers to a local variable, so it has to fire before the test ends.
    QApplication::processEvents();
    ResetShutdownForTesting();
    EXPECT_FALSE(shown);
}

// A signal (a logout, Ctrl+C) while the box is open closes it: its handoff
// begins the shutdown on the watcher thread.
TEST(MessageBoxTest, ASignalWhileTheBoxIsOpenClosesIt)
{
    CTestApp app;
    ASSERT_TRUE(InstallShutdownSignals());
    bool open = false;
    // Sending the signal from the box's event loop makes sure that the box is already open when it
    // arrives.
    QTimer::singleShot(0, [&] {
        open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        kill(getpid(), SIGTERM);
    });
    // The watchdog: a box still open after this long is answered, and the test fails.
    bool answeredByWatchdog = false;
    QTimer::singleShot(20000, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answeredByWatchdog = true;
            box->button(QMessageBox::Ok)->click();
        }
    });
    EXPECT_EQ(AfxMessageBox(u"Download complete", MB_OK, 0), IDOK);
    // Read before ResetShutdownForTesting clears it.
    const bool shuttingDown = IsShuttingDown();
    QApplication::processEvents();
    const bool stillOpen = QApplication::activeModalWidget() != nullptr;
    ResetShutdownForTesting();
    EXPECT_TRUE(open);
    // A click by the watchdog also returns IDOK, so the return value alone can't tell whether the
    // signal closed the box; this flag does.
    EXPECT_FALSE(answeredByWatchdog);
    EXPECT_TRUE(shuttingDown);
    EXPECT_FALSE(stillOpen);
}

TEST(MessageBoxScriptTest, BoxesAreAnsweredAndRecordedFromAnyThread)
{
    int answer = 0;
    // With no CMessageBoxScript alive yet, the call reports that it has no answer to give.
    EXPECT_FALSE(TakeScriptedMessageBoxAnswer(u"unscripted", u"c", 0, &answer));
    CMessageBoxScript script;
    script.QueueAnswer(6);
    int first = 0;
    int second = 0;
    std::thread shower([&] {
        TakeScriptedMessageBoxAnswer(u"Error downloading file!", u"brevant", 0x30, &first);
        TakeScriptedMessageBoxAnswer(u"Download complete", u"brevant", 0, &second);
    });
    EXPECT_TRUE(script.WaitForMessageBoxes(2, std::chrono::seconds(20)));
    // The thread writes first and second through pointers, so it must finish before they are read;
    // two recorded boxes alone do not prove that it has.
    shower.join();
    EXPECT_EQ(first, 6);
    EXPECT_EQ(second, CMessageBoxScript::kDefaultAnswer);
    const auto boxes = script.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Error downloading file!");
    EXPECT_EQ(boxes[0].caption, u"brevant");
    EXPECT_EQ(boxes[0].type, 0x30u);
    EXPECT_EQ(boxes[1].text, u"Download complete");
}

} // namespace
