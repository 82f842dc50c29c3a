// The main dialog through the desktop's other doors: assistive technology
// (what Qt hands the AT-SPI bridge), the keyboard, a dark palette, and a
// chosen folder that cannot be used.
#include "BuildPaths.h"
#include "Contrast.h"
#include "DownloadCommands.h"
#include "MainDialogRunner.h"
#include "MessageBox.h"
#include "Resource.h"
#include "ScratchFolder.h"
#include "ShellScript.h"
#include "TestApp.h"
#include "TestHttpServer.h"
#include "UserQt.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <regex>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every accessibility event of a stretch of the dialog's life, as Qt hands
// it to the platform's bridge, with the name or value it announces.
struct AccessibleEventRecord {
    QAccessible::Event type;
    QObject* object;
    QString name;
    int value;
};

// Qt's update handler is a plain function without a context argument, so it finds the list through
// this pointer. It is null while no recorder lives, and there is room for one recorder at a time.
std::vector<AccessibleEventRecord>* g_pEvents = nullptr;

void RecordAccessibleEvent(QAccessibleEvent* event)
{
    if (!g_pEvents)
        return;
    AccessibleEventRecord record{event->type(), event->object(), QString(), -1};
    // The name is read during the event, since the next status text replaces it. An event without
    // an interface is still recorded, with an empty name.
    if (QAccessibleInterface* iface = event->accessibleInterface())
        record.name = iface->text(QAccessible::Name);
    if (event->type() == QAccessible::ValueChanged)
        record.value = static_cast<QAccessibleValueChangeEvent*>(event)->value().toInt();
    g_pEvents->push_back(record);
}

// Collects accessibility events from construction to destruction. The object pointers in its
// records serve for comparison and are not followed, so a record may outlive its widget.
class CAccessibleEventRecorder {
public:
    CAccessibleEventRecorder()
    {
        // The list is in place before accessibility is switched on, so the handler has somewhere
        // to write from its first call.
        g_pEvents = &m_events;
        // What the AT-SPI bridge does once a screen reader listens; Qt keeps
        // its events to itself until then.
        Platform()->setActive(true);
        QAccessible::installUpdateHandler(&RecordAccessibleEvent);
    }
    ~CAccessibleEventRecorder()
    {
        // The handler goes first and the pointer last, so no event is written to a list that is
        // about to be destroyed.
        QAccessible::installUpdateHandler(nullptr);
        Platform()->setActive(false);
        g_pEvents = nullptr;
    }
    CAccessibleEventRecorder(const CAccessibleEventRecorder&) = delete;
    CAccessibleEventRecorder& operator=(const CAccessibleEventRecorder&) = delete;

    // The names or values one object announced, in order; names from `since` on.
    std::vector<std::string> Names(QObject* object, std::size_t since = 0) const
    {
        std::vector<std::string> names;
        for (std::size_t i = since; i < m_events.size(); ++i)
            if (m_events[i].object == object && m_events[i].type == QAccessible::NameChanged)
                names.push_back(m_events[i].name.toStdString());
        return names;
    }
    // A count taken before an action serves as the starting point for Names, which then leaves out
    // what was announced earlier.
    std::size_t Count() const { return m_events.size(); }
    std::vector<int> Values(QObject* object) const
    {
        std::vector<int> values;
        for (const AccessibleEventRecord& e : m_events)
            if (e.object == object && e.type == QAccessible::ValueChanged)
                values.push_back(e.value);
        return values;
    }

private:
    static QPlatformAccessibility* Platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }

    std::vector<AccessibleEventRecord> m_events;
};

// Id 0 stands for the dialog itself. A control that does not exist gives null.
QWidget* ControlWidget(CWnd& dlg, UINT id)
{
    CWnd* pControl = id ? dlg.GetDlgItem(static_cast<int>(id)) : &dlg;
    return pControl ? AfxWidgetFromHandle(pControl->m_hWnd) : nullptr;
}

// Sends press and release directly to the focused widget and returns after both have been handled,
// so a command started by the key has run by then. The assertion leaves only this function; the
// calling test goes on with its own checks.
void PressKey(Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(target, &press);
    // The press may have run a whole command: the focus may be elsewhere now.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    // With no focus left, for instance after the dialog has closed, the release goes to the widget
    // that got the press.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target, &release);
}

UINT FocusedControl()
{
    const HWND hWnd = ::GetFocus();
    CWnd* pFocus = hWnd ? CWnd::FromHandle(hWnd) : nullptr;
    return pFocus ? static_cast<UINT>(pFocus->GetDlgCtrlID()) : 0;
}

class DesktopDialogTest : public ::testing::Test {
protected:
    // Serves each regular file of the sample install under /install/ by its relative path, then
    // points the program at this server. That happens before a test body builds its dialog, whose
    // catalogue thread fetches from the address.
    DesktopDialogTest() : m_scratch("desktopdialog")
    {
        const fs::path root(buildpaths::kSampleInstall);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file())
                m_http.AddFile("/install/" + fs::relative(entry.path(), root).generic_string(),
                               ScratchFolder::Read(entry.path()));
        }
        SetServerAddress(CServerAddress{u"http://", CString::FromUtf8(m_http.HostPort())});
        fs::create_directories(m_dest);
    }
    // Server address and shutdown state belong to the process, not to the fixture, so they are put
    // back for the tests that follow.
    ~DesktopDialogTest() override
    {
        SetServerAddress(GetBuiltInServerAddress());
        ResetShutdownForTesting();
    }

    ScratchFolder m_scratch;
    // Its initialiser calls m_scratch, which therefore has to be declared first.
    fs::path m_dest = m_scratch.Path("dest");
    TestHttpServer m_http;
    CTestApp m_app;
};

TEST_F(DesktopDialogTest, AssistiveTechnologyReadsEveryControlAndHearsAJob)
{
    CShellScript script;
    script.QueueFolder(ScratchFolder::Str(m_dest));
    // The program file trickles in, so the job lives through several frames.
    // What trickles is not the sample's file, so its manifest carries no digests here.
    m_http.SetFault("/install/files/studio/bin/x86/studio.bin", Fault::Drip(20ms, 15));
    const std::string manifest = ScratchFolder::Read(fs::path(buildpaths::kSampleInstall) / "studio-cd.txt");
    // Removes the field ;sha256: with its 64 hex digits wherever it occurs in the manifest; the
    // other fields stay, so the job still has the same files to fetch.
    m_http.AddFile("/install/studio-cd.txt", std::regex_replace(manifest, std::regex(";sha256:[0-9a-f]{64}"), ""));
    // Declared before the dialog, so it hears the controls from their creation and is destroyed
    // after them.
    CAccessibleEventRecorder recorder;
    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        struct Row {
            const char* control;
            UINT id; // 0: the dialog itself
            QAccessible::Role role;
            QString name;
            bool visible;
            bool focusable;
        };
        // The status line and the bar start hidden and take no focus. The bar has no text of its
        // own: it is called Static because its label, the status line, still holds that text.
        const Row rows[] = {
            {"dialog", 0, QAccessible::Dialog, "Tessaline...", true, false},
            {"picture", IDC_PICTURE, QAccessible::Graphic, "Product picture", true, false},
            {"CD button", IDC_DOWNLOAD_PRODUCT_CD, QAccessible::Button, "Download Product CD", true, true},
            {"product button", IDC_DOWNLOAD_PRODUCT, QAccessible::Button, "Download Product", true, true},
            {"status line", IDC_STATUS, QAccessible::StaticText, "Static", false, false},
            {"progress bar, named by the status line", IDC_PROGRESS, QAccessible::ProgressBar, "Static", false, false},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.control);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(ControlWidget(dlg, row.id));
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(iface->role(), row.role);
            EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), row.name.toStdString());
            EXPECT_EQ(!iface->state().invisible, row.visible);
            EXPECT_EQ(static_cast<bool>(iface->state().focusable), row.focusable);
            EXPECT_FALSE(iface->state().disabled);
        }
        // The bar's label is the status line, as a screen reader follows it.
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(ControlWidget(dlg, IDC_PROGRESS));
        QAccessibleInterface* status = QAccessible::queryAccessibleInterface(ControlWidget(dlg, IDC_STATUS));
        const auto labels = bar->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0].first->object(), status->object());
        ASSERT_NE(bar->valueInterface(), nullptr);

        // Names announced while the dialog was being built must not count as statuses of the job.
        const std::size_t before = recorder.Count();
        // The click runs the whole job before it returns, so the recorder holds the complete
        // sequence on the next line.
        qobject_cast<QAbstractButton*>(ControlWidget(dlg, IDC_DOWNLOAD_PRODUCT_CD))->click();

        // Both controls announced each status the job showed, in order.
        const std::vector<std::string> barNames = recorder.Names(bar->object(), before);
        EXPECT_EQ(barNames, recorder.Names(status->object(), before));
        ASSERT_FALSE(barNames.empty());
        const QRegularExpression form(QStringLiteral("^File: (\\d) of 7$"));
        int previous = 0;
        for (const std::string& name : barNames) {
            SCOPED_TRACE(name);
            const QRegularExpressionMatch match = form.match(QString::fromStdString(name));
            ASSERT_TRUE(match.hasMatch());
            // Equal numbers are allowed because one status may be announced more than once, and
            // gaps because a short file may pass between two frames: 1, 1, 3 passes, 2, 1 fails.
            EXPECT_GE(match.captured(1).toInt(), previous);
            previous = match.captured(1).toInt();
        }
        EXPECT_NE(std::find(barNames.begin(), barNames.end(), "File: 1 of 7"), barNames.end())
            << "the trickling file's status was never announced";
        const std::vector<int> values = recorder.Values(bar->object());
        EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0; }))
            << "the bar never announced progress";
        // Collapsed again after the job, the bar and the status line read as hidden.
        EXPECT_TRUE(bar->state().invisible);
        EXPECT_TRUE(status->state().invisible);
    });
    const auto boxes = script.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Download complete");
}

TEST_F(DesktopDialogTest, AMessageBoxIsAnAlertWhoseTextAndButtonWorkThroughAccessibility)
{
    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    RunMainDialog(dlg, leftovers, [&] {
        QAccessible::Role role = QAccessible::NoRole;
        QString text;
        bool pressed = false;
        QTimer poll;
        // AfxMessageBox blocks in a modal loop of its own, so the box is examined from a timer
        // that was started before the call.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            // Stopped first, so that no later tick examines the box or presses its button again.
            poll.stop();
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
            role = iface->role();
            // What a screen reader walks: the box's tree, the buttons inside their row.
            std::vector<QAccessibleInterface*> pending{iface};
            // Walks the tree with a stack instead of recursion: a node is taken off, its children
            // are put on, until none is left. If several static texts are not empty, the one
            // visited last is kept.
            while (!pending.empty()) {
                QAccessibleInterface* node = pending.back();
                pending.pop_back();
                for (int i = 0; i < node->childCount(); ++i)
                    pending.push_back(node->child(i));
                if (node->role() == QAccessible::StaticText && !node->text(QAccessible::Name).isEmpty())
                    text = node->text(QAccessible::Name);
                if (node->role() == QAccessible::PushButton && node->actionInterface() && !pressed) {
                    // The press waits for the next turn of the event loop. Pressed here, the
                    // button could close the box while the walk still holds interfaces from its
                    // tree.
                    QTimer::singleShot(0, [node] {
                        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                    });
                    pressed = true;
                }
            }
        });
        poll.start(5);
        // Returns once the button is pressed, so the results checked below have been filled in by
        // then.
        EXPECT_EQ(AfxMessageBox(u"Download complete", MB_OK, 0), IDOK);
        EXPECT_EQ(role, QAccessible::AlertMessage);
        EXPECT_EQ(text.toStdString(), "Download complete");
        EXPECT_TRUE(pressed);
    });
}

// One dialog runs through the steps in order; each step starts from the focus and the chooser
// count that the one before left.
TEST_F(DesktopDialogTest, TheKeyboardRunsTheDialogAsOnAWindowsDialog)
{
    CShellScript script;
    script.QueueFolder(ScratchFolder::Str(m_dest)); // Return: a whole job
    script.QueueFolderCancel();                     // Space: the chooser is cancelled
    CatalogLeftovers leftovers;
    CDownloadCDDlg dlg;
    const INT_PTR result = RunMainDialog(dlg, leftovers, [&] {
        struct Step {
            const char* name;
            Qt::Key key;
            UINT focusAfter;
            std::size_t choosersAfter;
        };
        // choosersAfter counts from the start of the test: 0, then 1 after Return, still 1 after
        // Tab, 2 after Space. Key_unknown marks the step that presses nothing.
        const Step steps[] = {
            {"the first tab stop has the focus at the start", Qt::Key_unknown, IDC_DOWNLOAD_PRODUCT_CD, 0},
            {"Return presses the focused button, which has the focus again after the job", Qt::Key_Return,
             IDC_DOWNLOAD_PRODUCT_CD, 1},
            {"Tab moves to the next button", Qt::Key_Tab, IDC_DOWNLOAD_PRODUCT, 1},
            {"Space presses it too", Qt::Key_Space, IDC_DOWNLOAD_PRODUCT, 2},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            if (step.key != Qt::Key_unknown)
                PressKey(step.key);
            EXPECT_EQ(FocusedControl(), step.focusAfter);
            EXPECT_EQ(script.FolderChooserTitles().size(), step.choosersAfter);
            EXPECT_TRUE(dlg.GetDlgItem(IDC_DOWNLOAD_PRODUCT_CD)->IsWindowEnabled());
        }
        PressKey(Qt::Key_Escape);
        EXPECT_FALSE(dlg.IsWindowVisible()) << "Escape did not cancel the dialog";
    });
    EXPECT_EQ(result, IDCANCEL);
    const auto boxes = script.MessageBoxes();
    // One box for two presses: the cancelled chooser ends the second command without a message.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Download complete");
    EXPECT_TRUE(fs::exists(m_dest / "bin" / "x86" / "studio.bin"));
}

TEST_F(DesktopDialogTest, TheStatusLineStaysReadableOnTheGreyUnderAnyPalette)
{
    QPalette dark;
    // Near-white text (252) on the grey (215) has a contrast of only about 1.4:1 by the WCAG
    // formula, so a status line that followed this palette's WindowText would miss the 4.5:1 asked
    // for below.
    dark.setColor(QPalette::Window, QColor(35, 38, 41));
    dark.setColor(QPalette::WindowText, QColor(252, 252, 252));
    dark.setColor(QPalette::Button, QColor(49, 54, 59));
    dark.setColor(QPalette::ButtonText, QColor(252, 252, 252));
    dark.setColor(QPalette::Base, QColor(27, 30, 32));
    dark.setColor(QPalette::Text, QColor(252, 252, 252));
    struct Row {
        const char* name;
        QPalette palette;
    };
    const QPalette original = QApplication::palette();
    for (const Row& row : {Row{"the default palette", original}, Row{"a dark palette", dark}}) {
        SCOPED_TRACE(row.name);
        // Set before the dialog is built, so its controls start out with this palette.
        QApplication::setPalette(row.palette);
        CatalogLeftovers leftovers;
        CDownloadCDDlg dlg;
        RunMainDialog(dlg, leftovers, [&] {
            dlg.ShowProgress();
            dlg.SetStatusText(u"File: 3 of 7");
            dlg.UpdateWindow();
            const QImage image = AfxCaptureWindow(dlg.m_hWnd);
            // The control's geometry is relative to the dialog, the same origin as the captured
            // image.
            const AreaContrast contrast = MeasureContrast(image, ControlWidget(dlg, IDC_STATUS)->geometry());
            EXPECT_EQ(contrast.background, QColor(215, 215, 215));
            EXPECT_GE(contrast.ratio, 4.5) << "text " << contrast.text.name().toStdString() << " on "
                                           << contrast.background.name().toStdString();
            std::printf("%s: status line contrast %.2f:1 (%s on %s)\n", row.name, contrast.ratio,
                        contrast.text.name().toUtf8().constData(), contrast.background.name().toUtf8().constData());
        });
    }
    QApplication::setPalette(original);
}

TEST_F(DesktopDialogTest, AChosenFolderIsTakenAtAnyLengthOrToldWhyNot)
{
    // Well past Windows' 260 characters, in levels of 50.
    fs::path deep = m_scratch.Path("deep");
    // Each round adds a separator and 50 characters, so the path passes 600 while each new name
    // stays within the 255 bytes that common Linux file systems allow.
    while (deep.string().size() <= 600)
        deep /= std::string(50, 'd');
    fs::create_directories(deep);
    fs::create_directories(m_scratch.Path("target"));
    fs::create_directory_symlink(m_scratch.Path("target"), m_scratch.Path("link"));
    // A real folder whose name holds the job's separator.
    const fs::path odd = m_scratch.Path("odd\\name");
    fs::create_directories(odd);
    struct Row {
        const char* name;
        fs::path chosen;
        fs::path filesLand; // empty: the folder cannot be used
    };
    const Row rows[] = {
        {"a path of 600 characters", deep, deep},
        {"a folder reached through a link", m_scratch.Path("link"), m_scratch.Path("target")},
        {"a backslash in its name", odd, fs::path()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CString chosen = ScratchFolder::Str(row.chosen);
        // The server and its request log last through the rows, so a row compares the count before
        // and after instead of expecting zero.
        const auto manifests = [this] {
            const auto paths = m_http.RequestedPaths();
            return std::count(paths.begin(), paths.end(), "/install/studio-cd.txt");
        };
        const auto manifestsBefore = manifests();
        CShellScript script;
        script.QueueFolder(chosen);
        CatalogLeftovers leftovers;
        CDownloadCDDlg dlg;
        RunMainDialog(dlg, leftovers, [&] {
            qobject_cast<QAbstractButton*>(ControlWidget(dlg, IDC_DOWNLOAD_PRODUCT_CD))->click();
            // Both outcomes must leave the dialog ready for another press, with the progress area
            // collapsed.
            EXPECT_TRUE(dlg.GetDlgItem(IDC_DOWNLOAD_PRODUCT_CD)->IsWindowEnabled());
            EXPECT_TRUE(dlg.GetDlgItem(IDC_DOWNLOAD_PRODUCT)->IsWindowEnabled());
            EXPECT_FALSE(dlg.m_progress.IsWindowVisible());
        });
        const auto boxes = script.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type, MB_OK);
        if (row.filesLand.empty()) {
            EXPECT_EQ(boxes[0].text, UnusableFolderMessage(chosen));
            EXPECT_NE(boxes[0].text.Find(chosen), -1) << "the box names the folder";
            EXPECT_EQ(manifests(), manifestsBefore) << "no job ran";
            EXPECT_TRUE(fs::is_empty(row.chosen));
        } else {
            EXPECT_EQ(boxes[0].text, u"Download complete");
            // For the link the files are read through the target's own path, which shows that the
            // link was followed rather than replaced.
            EXPECT_EQ(ScratchFolder::Read(row.filesLand / "bin" / "x86" / "studio.bin"),
                      ScratchFolder::Read(fs::path(buildpaths::kSampleInstall) / "files/studio/bin/x86/studio.bin"));
        }
    }
}

} // namespace
