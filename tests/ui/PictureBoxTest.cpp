/*
 * Checks what a picture box paints after pictures are set, from the dialog's own thread or from
 * another one. Each test runs its steps inside RunWith, while the dialog's window exists, and
 * reads the painted pixels from Capture. The fixture writes the picture files first, among them a
 * PNG under a bitmap's name and a path with no file behind it. The last test keeps a second thread
 * setting pictures past the end of the window, so its shared state must outlive that thread.
 */
#include "BmpFiles.h"
#include "CPictureBox.h"
#include "Handles.h"
#include "LayerThread.h"
#include "PictureDialog.h"
#include "ScratchFolder.h"
#include "WaitWithMessageLoop.h"
#include "Watchdog.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class PictureBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bitmap = Write("four.bmp", Text(MakeQuadrantBmp(100, 100, BmpLayout::Rgb24BottomUp)));
        m_other = Write("cyan.bmp", Text(MakeSolidBmp(30, 20, QColor(0, 255, 255))));
        // PNG signature and header, named like a bitmap.
        static const char kPngStart[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0";
        // The size is given because the data contains null characters; the 1 taken off is the null
        // that ends the literal.
        m_png = Write("fake.bmp", std::string(kPngStart, sizeof(kPngStart) - 1));
        m_missing = ScratchFolder::Str(m_scratch.Path("missing.bmp"));
    }

    CString Write(const char* name, const std::string& bytes)
    {
        ScratchFolder::Write(m_scratch.Path(name), bytes);
        return ScratchFolder::Str(m_scratch.Path(name));
    }

    // Looks at every fourth pixel in both directions. On the 225 x 125 control this still reaches
    // the last column, 224, and the last row, 124.
    static bool AllOf(const QImage& image, const QColor& colour)
    {
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4) {
                if (image.pixelColor(x, y) != colour)
                    return false;
            }
        }
        return true;
    }

    static void ExpectFourColours(const QImage& image)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(image.size(), QSize(225, 125));
        // The four points lie 3 pixels in from the edges: 224 - 221 = 3 and 124 - 121 = 3. A 100 x
        // 100 picture drawn at its own size could not cover all four, so they also prove that it
        // was stretched.
        EXPECT_EQ(image.pixelColor(3, 3), kQuadrantColors[0]);
        EXPECT_EQ(image.pixelColor(221, 3), kQuadrantColors[1]);
        EXPECT_EQ(image.pixelColor(3, 121), kQuadrantColors[2]);
        EXPECT_EQ(image.pixelColor(221, 121), kQuadrantColors[3]);
    }

public:
    ScratchFolder m_scratch{"picture"};
    // These are public because the table below takes pointers to them by the fixture's name, which
    // C++ does not allow for protected members, even from a derived test.
    CString m_bitmap;
    CString m_other;
    CString m_png;
    CString m_missing;
};

TEST_F(PictureBoxTest, WhatThePictureBoxShowsAfterEachSequenceOfPictures)
{
    enum Shows { White, FourColours, Cyan };
    struct Row {
        const char* name;
        std::vector<CString PictureBoxTest::*> paths; // empty member pointer: the empty path
        Shows shows;
        BOOL hasImage;
    };
    CString PictureBoxTest::*const none = nullptr;
    // In these rows HasImage tells whether the last path was non-empty, not whether a picture
    // could be loaded: the fake PNG shows white and still gives TRUE. A file that cannot be loaded
    // leaves the earlier picture in place, while an empty path removes it from view.
    const Row rows[] = {
        {"never given a picture", {}, White, FALSE},
        {"a 100 x 100 bitmap fills the control", {&PictureBoxTest::m_bitmap}, FourColours, TRUE},
        {"a missing file after a valid one keeps the first",
         {&PictureBoxTest::m_bitmap, &PictureBoxTest::m_missing}, FourColours, TRUE},
        {"an empty path shows white even with a bitmap held", {&PictureBoxTest::m_bitmap, none}, White, FALSE},
        {"a PNG file named .bmp loads nothing", {&PictureBoxTest::m_png}, White, TRUE},
        {"a PNG after a valid one keeps the first", {&PictureBoxTest::m_bitmap, &PictureBoxTest::m_png}, FourColours,
         TRUE},
        {"two different valid pictures in a row show the last", {&PictureBoxTest::m_bitmap, &PictureBoxTest::m_other},
         Cyan, TRUE},
        {"and the other way round", {&PictureBoxTest::m_other, &PictureBoxTest::m_bitmap}, FourColours, TRUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPictureDialog dlg;
        dlg.RunWith([&] {
            for (auto member : row.paths)
                dlg.m_pictureBox.SetImage(member ? this->*member : CString());
            EXPECT_EQ(dlg.m_pictureBox.HasImage(), row.hasImage);
            const QImage image = dlg.Capture();
            if (row.shows == FourColours) {
                ExpectFourColours(image);
                return;
            }
            ASSERT_EQ(image.size(), QSize(225, 125));
            EXPECT_TRUE(AllOf(image, row.shows == White ? QColor(Qt::white) : QColor(0, 255, 255)));
        });
    }
}

TEST_F(PictureBoxTest, APictureSetFromAnotherThreadIsShown)
{
    CPictureDialog dlg;
    dlg.RunWith([&] {
        HANDLE worker = StartLayerThread([&] { dlg.m_pictureBox.SetImage(m_bitmap); });
        ASSERT_NE(worker, nullptr);
        // This is the thread that owns the window, so it keeps handling messages while it waits
        // for the worker.
        EXPECT_TRUE(WaitWithMessageLoop(worker));
        CloseHandle(worker);
        ExpectFourColours(dlg.Capture());
    });
}

// Shared by the test and its worker. The box and the path are set before the worker starts and
// only read after that; the two fields that change while both run are atomic.
struct PictureLoop {
    CPictureBox* box;
    CString path;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
};

void SetPicturesUntilStopped(PictureLoop& loop)
{
    // Bounded, in case the test never says stop.
    for (int i = 0; i < 200000 && !loop.stop.load(); ++i) {
        loop.box->SetImage(loop.path);
        // Counted after SetImage returns, so the number stands for finished calls.
        ++loop.calls;
    }
}

bool AwaitCalls(const PictureLoop& loop, int count)
{
    return AwaitCondition([&] { return loop.calls.load() >= count; });
}

// The catalogue thread goes on handing pictures over while the dialog
// thread destroys the window: the picture's handle is never read as the
// window goes (a race ThreadSanitizer reports), and no repaint reaches a
// window that is gone.
TEST_F(PictureBoxTest, PicturesSetWhileTheDialogIsDestroyedNeverReachTheGoneWindow)
{
    CPictureDialog dlg;
    PictureLoop loop{&dlg.m_pictureBox, m_missing};
    // Declared outside the lambda because the worker runs on after RunWith has returned.
    HANDLE worker = nullptr;
    dlg.RunWith([&] {
        worker = StartLayerThread([&loop] { SetPicturesUntilStopped(loop); });
        ASSERT_NE(worker, nullptr);
        EXPECT_TRUE(AwaitCalls(loop, 20));
    }); // the window is destroyed here while the worker keeps going
    // The ASSERT inside the lambda returns only from the lambda, so the handle is checked again
    // before it is used here.
    ASSERT_NE(worker, nullptr);
    // The target is counted from the calls finished by now. At most one of the 20 more can have
    // begun before the window went, so at least 19 ran wholly without it.
    EXPECT_TRUE(AwaitCalls(loop, loop.calls.load() + 20)) << "SetImage after the window went";
    loop.stop = true;
    // The worker uses dlg and loop, which live on this stack, so it has to end before the test
    // returns.
    EXPECT_EQ(WaitForSingleObject(worker, 20000), WAIT_OBJECT_0);
    CloseHandle(worker);
    // Runs after the worker has ended, when it can queue nothing more.
    QCoreApplication::processEvents(); // the repaints queued for the gone window
    EXPECT_EQ(dlg.m_pictureBox.m_hWnd, nullptr);
    EXPECT_TRUE(dlg.m_pictureBox.HasImage());
}

} // namespace
