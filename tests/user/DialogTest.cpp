/*
 * Runs a small modal dialog through real window messages and checks what its window procedures
 * logged, what its controls answer and what the Qt widgets behind them show. Each test hands
 * RunWith a body that executes inside the modal loop, where the window handles are live; what must
 * outlast the window is copied to locals and checked after RunWith returns. Tests that look at
 * messages clear the log just before the step under test, so earlier traffic stays out of the
 * comparison. Effects that arrive through the queue or with a later paint are awaited with
 * PumpUntil.
 */
#include "CWinApp.h"
#include "Handles.h"
#include "LayerThread.h"
#include "Messages.h"
#include "ShellScript.h"
#include "TestDialog.h"
#include "Threads.h"
#include "UserQt.h"
#include "WaitWithMessageLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <functional>
#include <future>

namespace {

// Waits as the program does, dispatching messages, until cond holds, for at
// most two seconds. It sleeps on the queue (a message, a Qt event, or 10 ms)
// beside a worker that only ends when the wait does.
bool PumpUntil(const std::function<bool()>& cond)
{
    // The promise holds the companion thread until set_value below. A shared_future can be copied,
    // so the lambda captures its own instead of referring to a local.
    std::promise<void> done;
    std::shared_future<void> doneFuture = done.get_future().share();
    HANDLE companion = StartLayerThread([doneFuture] { doneFuture.wait(); });
    // With no thread there is no handle to wait on; the answer is false without cond being asked.
    if (!companion)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!cond() && std::chrono::steady_clock::now() < deadline) {
        // The result is ignored because every outcome leads to the same step: drain the queue,
        // then ask cond again. The 10 ms limit covers conditions that change without a message.
        MsgWaitForMultipleObjects(1, &companion, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        // Empties the queue completely, since one wake-up can stand for several messages.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // The promise must be fulfilled before the infinite wait, or the companion would never end and
    // neither would this call.
    done.set_value();
    WaitForSingleObject(companion, INFINITE);
    CloseHandle(companion);
    // Asked once more because the loop may have stopped at the deadline although the last messages
    // made cond true.
    return cond();
}


TEST(DialogTest, BackgroundIsErasedBeforePaintingAndShowsTheFill)
{
    CTestDialog dlg;
    dlg.RunWith([](CTestDialog& d) {
        d.m_log.Clear();
        const QImage image = AfxCaptureWindow(d.m_hWnd);
        // The dialog's map erases; painting goes on to the default procedure.
        // A frame Qt paints meanwhile repeats the three.
        EXPECT_SEQUENCE((d.m_log.Only({WM_ERASEBKGND, WM_PAINT})),
                        {{WM_ERASEBKGND, kSent}, {WM_PAINT, kSent}, {WM_PAINT, kSent | kDefProc},
                         {WM_ERASEBKGND, kSent | kOptional}, {WM_PAINT, kSent | kOptional},
                         {WM_PAINT, kSent | kDefProc | kOptional}});
        // Below the button, beside the progress bar: only the dialog's own background.
        EXPECT_EQ(image.pixelColor(3, image.height() - 3), QColor(215, 215, 215));
        // 215 is each channel of CTestDialog::m_background, the brush OnEraseBkgnd fills with, so
        // any other colour here means the fill was missed or painted over.
        EXPECT_EQ(image.pixelColor(image.width() - 3, 160), QColor(215, 215, 215));
    });
}

TEST(DialogTest, ButtonClickReachesTheParentsMessageMapAsBnClicked)
{
    CTestDialog dlg;
    dlg.RunWith([](CTestDialog& d) {
        const HWND hButton = d.GetDlgItem(kButtonId)->m_hWnd;
        d.m_log.Clear();
        // The click enters at the Qt widget, so the whole way from there to OnButton is covered.
        // No pumping is needed before the checks, because the command is sent, not posted.
        qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(hButton))->click();
        EXPECT_EQ(d.m_clicks, 1);
        // BN_CLICKED is 0, so the expected wParam is simply the button's id, 1008. The last two
        // values pin the receiving window and the thread.
        EXPECT_SEQUENCE(d.m_log.Only({WM_COMMAND}), {{WM_COMMAND, kSent | kWParam | kLParam,
                                                      MAKEWPARAM(kButtonId, BN_CLICKED),
                                                      reinterpret_cast<LPARAM>(hButton), d.m_hWnd,
                                                      GetCurrentThreadId()}});
        // A disabled button tells nobody.
        d.m_log.Clear();
        d.GetDlgItem(kButtonId)->EnableWindow(FALSE);
        // QAbstractButton::click() does nothing on a disabled button, so this half depends on
        // EnableWindow(FALSE) having reached the Qt widget.
        qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(hButton))->click();
        // Still 1 from the first click; the counter is not reset between the halves.
        EXPECT_EQ(d.m_clicks, 1);
        EXPECT_SEQUENCE(d.m_log.Only({WM_COMMAND}), {});
    });
}

TEST(DialogTest, AnExceptionFromAHandlerIsToldAndTheDialogGoesOn)
{
    // Must exist before the click, so that the box raised for the exception is recorded and
    // answered by the script rather than waiting for a user.
    CShellScript script;
    CTestDialog dlg;
    // Makes OnButton throw a CFileException naming /tmp/broken.txt, the path expected in the box
    // text below.
    dlg.m_throwOnClick = true;
    const INT_PTR result = dlg.RunWith([](CTestDialog& d) {
        qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(d.GetDlgItem(kButtonId)->m_hWnd))->click();
        EXPECT_TRUE(d.IsWindowVisible());
    });
    // IDOK is what RunWith gives when the body has not ended the dialog, so the exception must not
    // have closed it.
    EXPECT_EQ(result, IDOK);
    const auto boxes = script.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The file could not be read:\n/tmp/broken.txt");
}

// How the dialog is closed, and the messages that must follow in its window
// procedure (and its default procedure) from there to the end.
struct CloseRow {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(QWidget*)> close;
    // Compared with the log from the moment of closing until the widget is hidden or the wait
    // gives up.
    std::vector<ExpectedMessage> sequence;
};

// GoogleTest finds this overload by argument lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const CloseRow& row, std::ostream* out) { *out << row.name; }

// IDCANCEL is 2 and BN_CLICKED 0, so wParam is 2. The lParam of 0 is compared too: there is no
// button whose handle could stand there.
const ExpectedMessage kCancelClicked{WM_COMMAND, kSent | kWParam | kLParam, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0};
// A dialog's default procedure posts Cancel for WM_CLOSE; the dialog has no Cancel button.
const ExpectedMessage kCancelPosted{WM_COMMAND, kPosted | kWParam | kLParam, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0};

const CloseRow kCloseRows[] = {
    {"Escape",
     [](QWidget* w) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         // sendEvent delivers at once and does not take ownership, which is why the event can live
         // on the stack.
         QApplication::sendEvent(w, &press);
     },
     {kCancelClicked}},
    // The close box goes the Windows way: WM_SYSCOMMAND, WM_CLOSE, each passed
    // on by the default procedure, which posts Cancel.
    {"CloseBoxPostsCancelAsDefDlgProcDoes", [](QWidget* w) { w->close(); },
     {{WM_SYSCOMMAND, kSent | kWParam, SC_CLOSE},
      {WM_SYSCOMMAND, kDefProc | kSent | kWParam, SC_CLOSE},
      {WM_CLOSE, kSent},
      {WM_CLOSE, kSent | kDefProc},
      kCancelPosted,
      // EndDialog's wake-up for the modal loop.
      {WM_NULL, kPosted | kOptional},
      {WM_NULL, kPosted | kDefProc | kOptional}}},
};

class DialogCloseTest : public ::testing::TestWithParam<CloseRow> {};

TEST_P(DialogCloseTest, EndsTheDialogWithCancel)
{
    const CloseRow& row = GetParam();
    CTestDialog dlg;
    // Starts as true so that a body that never ran fails the check below.
    bool stillOpenAfterwards = true;
    std::vector<LoggedMessage> record;
    const INT_PTR result = dlg.RunWith([&](CTestDialog& d) {
        QWidget* widget = AfxWidgetFromHandle(d.m_hWnd);
        d.m_log.Clear();
        row.close(widget);
        // A posted Cancel is handled once the loop gets to it.
        PumpUntil([&] { return !widget->isVisible(); });
        stillOpenAfterwards = widget->isVisible();
        // Copied inside the body, so messages logged later, while the window goes away, are not
        // compared.
        record = d.m_log.Record();
    });
    EXPECT_TRUE(SequenceMatches(record, row.sequence));
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(stillOpenAfterwards);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_progress.m_hWnd, nullptr) << "bound controls are released with the window";
}

INSTANTIATE_TEST_SUITE_P(Closing, DialogCloseTest, ::testing::ValuesIn(kCloseRows),
                         [](const ::testing::TestParamInfo<CloseRow>& info) { return std::string(info.param.name); });

TEST(DialogTest, ProgressSentFromAWorkerMovesTheBarWhileTheGuiThreadWaits)
{
    CTestDialog dlg;
    dlg.RunWith([](CTestDialog& d) {
        const HWND hProgress = d.m_progress.m_hWnd;
        auto* bar = qobject_cast<QProgressBar*>(AfxWidgetFromHandle(hProgress));
        ASSERT_NE(bar, nullptr);
        // SendMessageW from another thread returns only when the window's own thread has handled
        // the message. The dialog's thread must therefore dispatch while it waits; a plain wait on
        // the handle would leave both threads stuck.
        HANDLE worker = StartLayerThread([hProgress] {
            // The range goes first: a progress bar starts with 0 to 100, so a position of 150 set
            // before it would be cut to 100.
            SendMessageW(hProgress, PBM_SETRANGE32, 0, 200);
            SendMessageW(hProgress, PBM_SETPOS, 150, 0);
        });
        ASSERT_NE(worker, nullptr);
        EXPECT_TRUE(WaitWithMessageLoop(worker));
        CloseHandle(worker);
        // The control's own position is current as soon as the worker has ended, while the Qt bar
        // may still lag behind.
        EXPECT_EQ(d.m_progress.GetPos(), 150);
        // The bar shows it at the window's next frame, which comes by itself.
        EXPECT_TRUE(PumpUntil([bar] { return bar->maximum() == 200 && bar->value() == 150; }));
    });
}

TEST(DialogTest, ControlStateSetManyTimesAFrameShowsTheLastAtTheNextPaint)
{
    CTestDialog dlg;
    dlg.RunWith([](CTestDialog& d) {
        CWnd* label = d.GetDlgItem(static_cast<int>(kStatusId));
        ASSERT_NE(label, nullptr);
        auto* qlabel = qobject_cast<QLabel*>(AfxWidgetFromHandle(label->m_hWnd));
        auto* bar = qobject_cast<QProgressBar*>(AfxWidgetFromHandle(d.m_progress.m_hWnd));
        ASSERT_TRUE(qlabel && bar);
        d.m_progress.SetRange32(0, 1000);
        // Nothing is dispatched between the 1000 updates, so the label and bar get no turn of the
        // message loop until the waiting below.
        for (int i = 1; i <= 1000; ++i) {
            CString text;
            text.Format(u"File: %d of %d", i, 1000);
            label->SetWindowText(text);
            d.m_progress.SetPos(i);
        }
        // The window's own answers are current at once ...
        EXPECT_EQ(label->GetWindowText(), u"File: 1000 of 1000");
        EXPECT_EQ(d.m_progress.GetPos(), 1000);
        // ... and what it paints is the last state, whether it paints on its own or now.
        EXPECT_TRUE(PumpUntil([&] { return qlabel->text() == u"File: 1000 of 1000" && bar->value() == 1000; }));
        label->SetWindowText(u"Done");
        d.m_progress.SetPos(0);
        // Forces the paint now, so the Qt values can be read directly afterwards without pumping.
        d.UpdateWindow();
        EXPECT_EQ(qlabel->text(), u"Done");
        EXPECT_EQ(bar->value(), 0);
    });
}

TEST(DialogTest, ProgressBarKeepsWindowsRules)
{
    struct Row {
        const char* name;
        int low, high, pos;
        int expectedPos;
        bool empty;
    };
    const Row rows[] = {
        {"inside", 0, 100, 40, 40, false},
        {"above the range is clamped", 0, 100, 250, 100, false},
        {"below the range is clamped", 10, 100, 3, 10, false},
        {"empty range draws an empty bar", 0, 0, 7, 0, true},
    };
    CTestDialog dlg;
    dlg.RunWith([&](CTestDialog& d) {
        auto* bar = qobject_cast<QProgressBar*>(AfxWidgetFromHandle(d.m_progress.m_hWnd));
        // The rows share one dialog, so each starts from what the last one left. The range is set
        // before the position, which is then clamped to the new limits: 250 in 0 to 100 gives 100,
        // and 3 in 10 to 100 gives 10.
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            d.m_progress.SetRange32(row.low, row.high);
            d.m_progress.SetPos(row.pos);
            EXPECT_EQ(d.m_progress.GetPos(), row.expectedPos);
            // Brings the Qt bar up to date before it is read.
            d.UpdateWindow();
            if (row.empty) {
                // QProgressBar shows its busy animation when minimum and maximum are both 0, so an
                // empty Windows range has to reach Qt as a non-empty one with the value at its
                // minimum.
                EXPECT_GT(bar->maximum(), bar->minimum()) << "Qt's busy animation must not show";
                EXPECT_EQ(bar->value(), bar->minimum());
            } else {
                EXPECT_EQ(bar->value(), row.expectedPos);
            }
        }
    });
}

// Both range messages answer the previous range (low word, high word) and
// keep the position inside the new range.
TEST(DialogTest, ProgressRangeMessagesAnswerThePreviousRangeAndClampThePosition)
{
    struct Row {
        const char* name;
        UINT message;
        int low, high;
        // Low limit in the low word, high limit in the high word: for 0 to 100 that is 100 * 65536
        // = 6553600.
        LRESULT previous;
        int expectedPos;
    };
    // Each row starts from range 0..100 at position 60.
    const Row rows[] = {
        {"PBM_SETRANGE to a range below the position", PBM_SETRANGE, 0, 50, MAKEWPARAM(0, 100), 50},
        {"PBM_SETRANGE to a range above the position", PBM_SETRANGE, 70, 90, MAKEWPARAM(0, 100), 70},
        {"PBM_SETRANGE32 to a range below the position", PBM_SETRANGE32, 0, 20, MAKEWPARAM(0, 100), 20},
        {"PBM_SETRANGE32 to a range that holds the position", PBM_SETRANGE32, 10, 1000, MAKEWPARAM(0, 100), 60},
    };
    CTestDialog dlg;
    dlg.RunWith([&](CTestDialog& d) {
        const HWND hProgress = d.m_progress.m_hWnd;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Resets what the last row changed; otherwise the second row would be answered with 0
            // to 50 instead of 0 to 100.
            d.m_progress.SetRange32(0, 100);
            d.m_progress.SetPos(60);
            // PBM_SETRANGE packs both limits into lParam as 16-bit words, so 70 to 90 travels as
            // 90 * 65536 + 70 = 5898310. PBM_SETRANGE32 carries the low limit in wParam and the
            // high one in lParam.
            const LRESULT previous =
                row.message == PBM_SETRANGE
                    ? SendMessageW(hProgress, PBM_SETRANGE, 0, static_cast<LPARAM>(MAKEWPARAM(row.low, row.high)))
                    : SendMessageW(hProgress, PBM_SETRANGE32, static_cast<WPARAM>(row.low), row.high);
            EXPECT_EQ(previous, row.previous);
            EXPECT_EQ(d.m_progress.GetPos(), row.expectedPos);
        }
    });
}

// Windows' dialog procedure posts no Cancel for WM_CLOSE while the dialog's
// Cancel button is disabled: the dialog stays. Enabled, the click names it.
TEST(DialogTest, CloseIsIgnoredWhileTheCancelButtonIsDisabled)
{
    // Static because the template is registered by address and points at these items. The progress
    // bar has to be among them, since DoDataExchange binds kProgressId.
    static const DialogItemTemplate items[] = {
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 84, 149, 14, IDCANCEL, u"button", u"Cancel"},
        {WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 8, 127, 146, 8, kProgressId, u"msctls_progress32", nullptr},
    };
    static const DialogTemplate withCancel = {
        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 167, 145,
        u"Test dialog", 8, 0, 0, 1, u"MS Shell Dlg", items, 2};
    // A number of its own, 3002, keeps this template apart from the one registered under
    // kTestTemplate.
    CTestDialog dlg(kTestTemplate + 1, withCancel);
    const INT_PTR result = dlg.RunWith([](CTestDialog& d) {
        CWnd* cancel = d.GetDlgItem(IDCANCEL);
        ASSERT_NE(cancel, nullptr);
        cancel->EnableWindow(FALSE);
        d.m_log.Clear();
        d.SendMessage(WM_CLOSE, 0, 0);
        // Expecting false means this wait runs its full two seconds, which gives a wrongly posted
        // Cancel time to arrive.
        EXPECT_FALSE(PumpUntil([&] { return !d.IsWindowVisible(); }));
        EXPECT_SEQUENCE(d.m_log.Only({WM_COMMAND}), {});
        cancel->EnableWindow(TRUE);
        d.SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(PumpUntil([&] { return !d.IsWindowVisible(); }));
        // The log was not cleared after the first WM_CLOSE, so this single command accounts for
        // both attempts.
        EXPECT_SEQUENCE(d.m_log.Only({WM_COMMAND}),
                        {{WM_COMMAND, kPosted | kWParam | kLParam, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                          reinterpret_cast<LPARAM>(cancel->m_hWnd)}});
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST(DialogTest, TopLevelSizesAreOuterSizesAndTheTitleCanChange)
{
    CTestDialog dlg;
    dlg.RunWith([](CTestDialog& d) {
        // SWP_NOMOVE makes the two zeros irrelevant; only the size is applied.
        d.SetWindowPos(nullptr, 0, 0, 253, 265, SWP_NOMOVE | SWP_NOOWNERZORDER);
        RECT outer;
        d.GetWindowRect(&outer);
        EXPECT_EQ(outer.right - outer.left, 253);
        EXPECT_EQ(outer.bottom - outer.top, 265);
        RECT client;
        d.GetClientRect(&client);
        // A client rectangle starts at 0,0, so right and bottom are its width and height, and
        // frame and caption make them smaller than the outer size.
        EXPECT_LT(client.right, 253);
        EXPECT_LT(client.bottom, 265);
        d.SetWindowText(u"Title \u00E9");
        EXPECT_EQ(d.GetWindowText(), u"Title \u00E9");
        EXPECT_EQ(AfxWidgetFromHandle(d.m_hWnd)->windowTitle(), QString::fromUtf16(u"Title \u00E9"));
    });
}

} // namespace
