/*
 * Runs the main dialog against the sample site, served in-process on the program's built-in host,
 * and checks its layout, its picture, its jobs and the ways it can end. Tests use RunMainDialog to
 * run checks inside the modal loop, or call DoModal themselves with timers that press, close or
 * signal at a chosen moment. The catalogue thread works beside the dialog and hands over through
 * an atomic list pointer; the dialog's destructor joins it, so the leftovers are declared first
 * and outlive the dialog. Shutdown state belongs to the process and is reset by the fixture.
 */
#include "BuildPaths.h"
#include "LocalFolders.h"
#include "MainDialogRunner.h"
#include "Resource.h"
#include "ScratchFolder.h"
#include "ShellScript.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "TestApp.h"
#include "TestHttpServer.h"
#include "UserQt.h"
#include "Watchdog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

CString BuiltInHostPort() { return GetBuiltInServerHost(); }

// Takes the digits after the last colon, or 80, HTTP's default, when the host has none:
// example:8080 gives 8080, example gives 80. Text after the colon that is not a number makes stoi
// throw.
int BuiltInPort()
{
    const std::string host = BuiltInHostPort().ToUtf8();
    const auto colon = host.rfind(':');
    return colon == std::string::npos ? 80 : std::stoi(host.substr(colon + 1));
}

// The sample site, served in-process on the program's built-in host.
class SampleSite {
public:
    // These tests leave the program's address as built in, so the server has to listen on that
    // very port; it must be free when a test starts.
    SampleSite() : m_http(BuiltInPort())
    {
        const fs::path root(buildpaths::kSampleInstall);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file())
                m_http.AddFile("/install/" + fs::relative(entry.path(), root).generic_string(),
                               ScratchFolder::Read(entry.path()));
        }
    }
    TestHttpServer& Http() { return m_http; }

private:
    TestHttpServer m_http;
};

class MainDialogTest : public ::testing::Test {
protected:
    MainDialogTest() : m_scratch("maindialog") {}
    // A test that closes the dialog or raises a signal leaves the process shutting down, which
    // would stop the next test's transfers.
    ~MainDialogTest() override { ResetShutdownForTesting(); }

    // The catalogue thread stores the list from its own thread, so the pointer is loaded
    // atomically; null means the list has not been published yet.
    static bool ListLoaded(CDownloadCDDlg& dlg) { return dlg.m_context.m_pProductList.load() != nullptr; }

    ScratchFolder m_scratch;
    SampleSite m_site;
    CTestApp m_app;
};

TEST_F(MainDialogTest, StartsCollapsedGreyAndTitledWithThePictureControlSized)
{
    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        EXPECT_EQ(dlg.GetWindowText(), u"Tessaline...");
        RECT outer;
        dlg.GetWindowRect(&outer);
        EXPECT_EQ(outer.right - outer.left, 253);
        EXPECT_EQ(outer.bottom - outer.top, 225);
        EXPECT_FALSE(dlg.m_status.IsWindowVisible());
        EXPECT_FALSE(dlg.m_progress.IsWindowVisible());

        RECT picture;
        dlg.m_pictureBox.GetClientRect(&picture);
        EXPECT_EQ(picture.right, 225);
        EXPECT_EQ(picture.bottom, 125);
        // At the template's 7, 7 dialog units.
        EXPECT_EQ(AfxWidgetFromHandle(dlg.m_pictureBox.m_hWnd)->pos(), QPoint(11, 11));

        const QImage image = AfxCaptureWindow(dlg.m_hWnd);
        EXPECT_EQ(image.pixelColor(3, image.height() - 3), QColor(215, 215, 215));
        EXPECT_EQ(image.pixelColor(image.width() - 2, 60), QColor(215, 215, 215));

        struct Step {
            const char* name;
            bool expand;
            int height;
        };
        // Each call is made twice, because a repeated one must change nothing: expanding adds 40
        // pixels once, 225 to 265, and a second ShowProgress does not make it 305.
        for (const Step& step : {Step{"show", true, 265}, Step{"show twice", true, 265}, Step{"hide", false, 225},
                                 Step{"hide twice", false, 225}}) {
            SCOPED_TRACE(step.name);
            if (step.expand)
                dlg.ShowProgress();
            else
                dlg.HideProgress();
            dlg.GetWindowRect(&outer);
            EXPECT_EQ(outer.right - outer.left, 253);
            EXPECT_EQ(outer.bottom - outer.top, step.height);
            EXPECT_EQ(dlg.m_status.IsWindowVisible() != FALSE, step.expand);
            EXPECT_EQ(dlg.m_progress.IsWindowVisible() != FALSE, step.expand);
        }

        // Minimised, painting takes the icon path: no icon, no error.
        AfxWidgetFromHandle(dlg.m_hWnd)->showMinimized();
        EXPECT_TRUE(dlg.IsIconic());
        dlg.SendMessage(WM_PAINT);
        AfxWidgetFromHandle(dlg.m_hWnd)->showNormal();
        EXPECT_FALSE(dlg.IsIconic());
        EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON), 0);
    });
}

TEST_F(MainDialogTest, ShowsTheLastProductsPictureOnceTheCatalogueHasLoaded)
{
    const QImage expected(QString::fromUtf8(buildpaths::kSampleInstall) + "/tessaline.bmp", "BMP");
    ASSERT_FALSE(expected.isNull());
    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    RunMainDialog(
        dlg, leftovers,
        [&] {
            const QImage shown = AfxCaptureWindow(dlg.m_pictureBox.m_hWnd);
            ASSERT_EQ(shown.size(), QSize(225, 125));
            // The whole bitmap stretched over the control: compare a few points.
            for (const QPointF& f : {QPointF(0.5, 0.5), QPointF(0.1, 0.1), QPointF(0.9, 0.8), QPointF(0.7, 0.35)}) {
                const QColor want = expected.pixelColor(int(f.x() * expected.width()), int(f.y() * expected.height()));
                const QColor got = shown.pixelColor(int(f.x() * 225), int(f.y() * 125));
                EXPECT_NEAR(got.red(), want.red(), 40);
                EXPECT_NEAR(got.green(), want.green(), 40);
                EXPECT_NEAR(got.blue(), want.blue(), 40);
            }
        },
        // The catalogue thread shows each product's picture in turn after it
        // publishes the list: wait for the last one (a dialog that stays on
        // another picture fails by the watchdog).
        [&] {
            // Called again until it returns true. It compares only the centre, 112, 62 of 225 by
            // 125, and leaves the closer comparison to the checks above.
            const QImage shown = AfxCaptureWindow(dlg.m_pictureBox.m_hWnd);
            if (shown.isNull())
                return false;
            const QColor want = expected.pixelColor(expected.width() / 2, expected.height() / 2);
            const QColor got = shown.pixelColor(112, 62);
            return std::abs(got.red() - want.red()) <= 40 && std::abs(got.green() - want.green()) <= 40 &&
                   std::abs(got.blue() - want.blue()) <= 40;
        });
    ASSERT_NE(leftovers.list, nullptr);
    EXPECT_EQ(leftovers.list->GetCount(), 2);
}

TEST_F(MainDialogTest, OpensCentredOnTheScreen)
{
    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        RECT outer;
        dlg.GetWindowRect(&outer);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centred to the pixel, whatever rounding the halves take.
        EXPECT_LE(std::abs((outer.left + outer.right) - (screen.left() + screen.left() + screen.width())), 1)
            << outer.left << ".." << outer.right << " on a screen " << screen.width() << " wide";
        EXPECT_LE(std::abs((outer.top + outer.bottom) - (screen.top() + screen.top() + screen.height())), 1)
            << outer.top << ".." << outer.bottom << " on a screen " << screen.height() << " high";
    });
}

TEST_F(MainDialogTest, TheProductButtonRunsTheProductManifestsJob)
{
    CShellScript script;
    const fs::path dest = m_scratch.Path("dest");
    fs::create_directories(dest);
    script.QueueFolder(ScratchFolder::Str(dest));
    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        CWnd* button = dlg.GetDlgItem(IDC_DOWNLOAD_PRODUCT);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetDlgCtrlID(), 1009);
        // Pressed as a user does: the command runs inside the click.
        qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(button->m_hWnd))->click();
    });
    const auto boxes = script.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Download complete");
    // The first product's own manifest: its three files, none only on the CD.
    const auto requested = m_site.Http().RequestedPaths();
    EXPECT_NE(std::find(requested.begin(), requested.end(), "/install/studio.txt"), requested.end());
    EXPECT_EQ(std::find(requested.begin(), requested.end(), "/install/studio-cd.txt"), requested.end());
    // The whole tree is compared, so an extra file fails as well as a missing one; folder names
    // end in a slash.
    EXPECT_EQ(ScratchFolder::ListTree(dest),
              (std::set<std::string>{"readme.txt", "bin/", "bin/x86/", "bin/x86/studio.bin", "data/",
                                     "data/defaults.ini"}));
    EXPECT_EQ(ScratchFolder::Read(dest / "bin" / "x86" / "studio.bin"),
              ScratchFolder::Read(fs::path(buildpaths::kSampleInstall) / "files/studio/bin/x86/studio.bin"));
}

TEST_F(MainDialogTest, ASecondPressDuringAJobDoesNothing)
{
    CShellScript script;
    const fs::path dest = m_scratch.Path("dest");
    fs::create_directories(dest);
    script.QueueFolder(ScratchFolder::Str(dest));
    // A second answer is ready, so that a press which got through would open a second chooser and
    // be counted below.
    script.QueueFolder(ScratchFolder::Str(dest));
    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    // Starts as true, so the test fails if the timer below never runs.
    bool enabledDuringJob = true;
    RunMainDialog(dlg, leftovers, [&] {
        auto* cd = qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(dlg.GetDlgItem(IDC_DOWNLOAD_PRODUCT_CD)->m_hWnd));
        auto* product = qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(dlg.GetDlgItem(IDC_DOWNLOAD_PRODUCT)->m_hWnd));
        // Presses that arrive while the job waits for its transfers.
        QTimer::singleShot(0, [&] {
            enabledDuringJob = cd->isEnabled() || product->isEnabled();
            cd->click();
            product->click();
        });
        cd->click();
        EXPECT_TRUE(cd->isEnabled());
        EXPECT_TRUE(product->isEnabled());
    });
    EXPECT_FALSE(enabledDuringJob);
    EXPECT_EQ(script.FolderChooserTitles().size(), 1u);
    const auto boxes = script.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Download complete");
    EXPECT_EQ(boxes[0].caption, u"brevant");
    EXPECT_TRUE(fs::exists(dest / "data" / "textures.pak"));
}

TEST_F(MainDialogTest, ClosingDuringAJobAbortsTheTransferAndShowsNoBoxAfterwards)
{
    CShellScript script;
    const fs::path dest = m_scratch.Path("dest");
    fs::create_directories(dest);
    script.QueueFolder(ScratchFolder::Str(dest));
    // The last file stalls: the job waits there until the window closes.
    m_site.Http().SetFault("/install/files/studio/readme.txt", Fault::Stall(300000));
    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    m_app.m_pMainWnd = &dlg;
    const INT_PTR result = RunMainDialog(dlg, leftovers, [&] {
        QWidget* window = AfxWidgetFromHandle(dlg.m_hWnd);
        QTimer closer;
        // The click below does not return while the file stalls, so the closing has to come from a
        // timer. It polls with a wait of 0 so as not to block the thread that runs the dialog.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!m_site.Http().WaitForRequest("/install/files/studio/readme.txt", std::chrono::milliseconds(0)))
                return;
            closer.stop();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(window, &escape);
        });
        closer.start(10);
        auto* cd = qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(dlg.GetDlgItem(IDC_DOWNLOAD_PRODUCT_CD)->m_hWnd));
        cd->click();
    });
    // The job was still waiting inside the click when Escape came, so both loops have to unwind,
    // to the result of an ordinary cancel.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(script.MessageBoxes().empty()) << "no box once the window has closed";
    EXPECT_TRUE(fs::exists(dest / "bin" / "x86" / "studio.bin")) << "files fetched before stay";
    // The interrupted file appears neither under its final name nor under a temporary one.
    EXPECT_FALSE(fs::exists(dest / "readme.txt"));
    for (const auto& entry : fs::recursive_directory_iterator(dest))
        EXPECT_EQ(entry.path().filename().string().find(".brevant"), std::string::npos) << entry.path();
}

// A signal is a logout, a Ctrl+C or a closed terminal: whatever the dialog is
// doing, it closes as by its close box, within seconds, and leaves no
// temporary file and no damaged older file.
enum class Moment { Idle, Transfer, Chooser };

struct SignalRow {
    const char* name;
    int signal;
    Moment moment;
};

void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

// Adds the parameter to the fixture here, so the plain TEST_F tests on MainDialogTest run without
// one.
class MainDialogSignalTest : public MainDialogTest, public ::testing::WithParamInterface<SignalRow> {};

bool HasTemporaryName(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".brevant-") != std::string::npos)
            return true;
    }
    return false;
}

// Hidden dialogs are passed over, since a file dialog can exist without being shown. Null when
// none is visible.
QFileDialog* VisibleChooser()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST_P(MainDialogSignalTest, ClosesTheWindowPromptlyAndLeavesNoTemporaryFile)
{
    const SignalRow& row = GetParam();
    // Without the handlers SIGHUP, SIGINT and SIGTERM would by default end the test process.
    ASSERT_TRUE(InstallShutdownSignals());
    const fs::path dest = m_scratch.Path("dest");
    fs::create_directories(dest / "bin" / "x86");
    const fs::path older = dest / "bin" / "x86" / "studio.bin";
    // The older copy lies where the stalled file is to go, so an early truncation or replacement
    // would change its text.
    ScratchFolder::Write(older, "an older good copy");
    const std::string studio = "/install/files/studio/bin/x86/studio.bin";
    m_site.Http().SetFault(studio, Fault::Stall(300000));
    // The chooser row shows the real chooser; the others answer it.
    std::optional<CShellScript> script;
    if (row.moment != Moment::Chooser) {
        script.emplace();
        script->QueueFolder(ScratchFolder::Str(dest));
    }

    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    m_app.m_pMainWnd = &dlg;
    std::chrono::steady_clock::time_point signalled{};
    bool sent = false;
    auto send = [&] {
        sent = true;
        signalled = std::chrono::steady_clock::now();
        // Sent to the process, not to a thread, as a real one would be; any thread that does not
        // block the signal may take it.
        kill(getpid(), row.signal);
    };
    // Nothing here closes the dialog but the signal; a watchdog ends a run that hangs.
    QTimer trigger;
    QObject::connect(&trigger, &QTimer::timeout, [&] {
        // The idle row waits for the list too, so that there is one to take over after the run.
        // The sent flag keeps later ticks from raising the signal again.
        if (sent || !ListLoaded(dlg))
            return;
        // Idle needs nothing more, the chooser row needs the chooser on screen, and the transfer
        // row needs the server to have seen the stalled request.
        const bool ready = row.moment == Moment::Idle ||
                           (row.moment == Moment::Chooser ? VisibleChooser() != nullptr
                                                          : m_site.Http().WaitForRequest(studio, std::chrono::milliseconds(0)));
        if (ready)
            send();
    });
    trigger.start(10);
    bool watchdogFired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        watchdogFired = true;
        // An open chooser runs a modal loop on top of the dialog's, which could not return before
        // it; so the chooser is dismissed first. The window may be gone already, hence the test of
        // m_hWnd.
        if (QFileDialog* chooser = VisibleChooser())
            chooser->reject();
        if (dlg.m_hWnd)
            dlg.EndDialog(IDOK);
    });
    watchdog.start(20000);
    // The job runs inside the click, in the dialog's modal loop.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (!ListLoaded(dlg))
            return;
        // Stopped before the click, since the timer would otherwise fire again in the loop that
        // runs inside it and press a second time.
        press.stop();
        leftovers.Take(dlg);
        qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(dlg.GetDlgItem(IDC_DOWNLOAD_PRODUCT_CD)->m_hWnd))->click();
    });
    if (row.moment != Moment::Idle)
        press.start(10);
    const INT_PTR result = dlg.DoModal();
    const auto closedAfter = std::chrono::steady_clock::now() - signalled;
    trigger.stop();
    // The idle row never starts the press timer, so its leftovers are taken here.
    if (!leftovers.list)
        leftovers.Take(dlg);
    ASSERT_FALSE(watchdogFired) << "watchdog: the dialog did not close";
    const bool shuttingDown = IsShuttingDown();
    ResetShutdownForTesting();

    ASSERT_TRUE(sent) << "the dialog never reached the moment of the signal";
    EXPECT_TRUE(shuttingDown);
    EXPECT_EQ(result, IDCANCEL) << "closed as by the close box";
    EXPECT_LT(closedAfter, std::chrono::seconds(3));
    EXPECT_EQ(VisibleChooser(), nullptr);
    if (script) {
        EXPECT_TRUE(script->MessageBoxes().empty()) << "no box once the window has closed";
    }
    EXPECT_EQ(ScratchFolder::Read(older), "an older good copy");
    EXPECT_FALSE(HasTemporaryName(dest));
    EXPECT_FALSE(HasTemporaryName(GetTempFolder().ToUtf8()));
}

// The row names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Signals, MainDialogSignalTest,
                         ::testing::Values(SignalRow{"SIGHUP_while_idle", SIGHUP, Moment::Idle},
                                           SignalRow{"SIGTERM_during_a_transfer", SIGTERM, Moment::Transfer},
                                           SignalRow{"SIGINT_while_the_chooser_is_open", SIGINT, Moment::Chooser}),
                         [](const auto& info) { return std::string(info.param.name); });

// The catalogue thread publishes its list once its transfers have ended;
// false when that takes longer than `limit`.
bool AwaitList(CDownloadCDDlg& dlg, std::chrono::seconds limit)
{
    // Polls the pointer, because the modal run can be over while the thread is still finishing.
    return AwaitCondition([&dlg] { return dlg.m_context.m_pProductList.load() != nullptr; }, limit);
}

// The window closed while the catalogue thread fetches a catalogue of
// thousands of slow pictures: the loop stops at the shutdown, and the dialog
// is gone, its catalogue thread joined, within 3 seconds.
TEST_F(MainDialogTest, ClosingDuringThePictureLoopOfThousandsOfSlowPicturesEndsPromptly)
{
    constexpr int kPictures = 3000;
    std::string catalogue = "#Family;Picture;CD manifest;Product manifest\n";
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        catalogue += "Tessaline;" + name + ";studio-cd.txt;studio.txt\n";
        // Even 20 ms for each of 3000 pictures adds up to 60 s, far past the 3 s allowed, so a
        // loop that ran on would be noticed.
        m_site.Http().SetFault("/install/" + name, Fault::Drip(std::chrono::milliseconds(20), 10));
    }
    m_site.Http().AddFile("/install/ProductList.txt", catalogue);

    CatalogLeftovers leftovers;
    std::chrono::steady_clock::time_point closed{};
    bool watchdogFired = false;
    {
        // The block ends before the time is taken, so the destructor's join counts towards the 3
        // seconds.
        CDownloadCDDlg dlg;
        m_app.m_pMainWnd = &dlg;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!m_site.Http().WaitForRequest("/install/p3.bmp", std::chrono::milliseconds(0)))
                return;
            closer.stop();
            closed = std::chrono::steady_clock::now();
            AfxWidgetFromHandle(dlg.m_hWnd)->close(); // the close box
        });
        closer.start(10);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            watchdogFired = true;
            dlg.EndDialog(IDOK);
        });
        watchdog.start(30000);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        // Closing ends DoModal but not yet the thread; the list has to be there before it can be
        // taken over.
        EXPECT_TRUE(AwaitList(dlg, std::chrono::seconds(10)));
        leftovers.Take(dlg);
    } // the dialog joins its catalogue thread here
    const auto took = std::chrono::steady_clock::now() - closed;
    ASSERT_FALSE(watchdogFired) << "the picture loop was never reached";
    EXPECT_LT(took, std::chrono::seconds(3));
    // A picture takes one request, so a loop that ran to its end would pass 1500 by far.
    EXPECT_LT(m_site.Http().RequestedPaths().size(), static_cast<std::size_t>(kPictures / 2)) << "the loop stopped";
    EXPECT_FALSE(HasTemporaryName(GetTempFolder().ToUtf8()));
}

// A main dialog whose modal run fails once its catalogue thread is running.
class CWindowLostDlg : public CDownloadCDDlg {
protected:
    // The base class starts the catalogue thread here. Deleting the window's widget afterwards
    // leaves the modal run without a window, and DoModal returns -1 while the thread is still
    // busy.
    BOOL OnInitDialog() override
    {
        CDownloadCDDlg::OnInitDialog();
        delete AfxWidgetFromHandle(m_hWnd);
        return TRUE;
    }
};

// The catalogue stalls; only the shutdown can end its transfer before the
// dialog's destructor joins the thread.
TEST_F(MainDialogTest, AModalRunThatFailsAfterTheCatalogueThreadStartedStillEndsIt)
{
    m_site.Http().SetFault("/install/ProductList.txt", Fault::Stall(1 << 20));
    CatalogLeftovers leftovers;
    std::chrono::steady_clock::time_point start{};
    {
        CWindowLostDlg dlg;
        m_app.m_pMainWnd = &dlg;
        const INT_PTR result = dlg.DoModal();
        // Timed from the end of the modal run, so the limit covers the wait for the list and the
        // join.
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(result, -1);
        // Nobody closed the dialog, so the failed run itself must have begun the shutdown.
        EXPECT_TRUE(IsShuttingDown());
        EXPECT_TRUE(AwaitList(dlg, std::chrono::seconds(10))) << "the catalogue's transfer never ended";
        leftovers.Take(dlg);
    } // the dialog joins its catalogue thread here
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(HasTemporaryName(GetTempFolder().ToUtf8()));
}

} // namespace
