#include "CDialog.h"
#include "CPictureBox.h"
#include "DialogTemplate.h"
#include "Handles.h"
#include "Threads.h"
#include "UserQt.h"
#include "WaitWithMessageLoop.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr UINT kTemplate = 3101;
constexpr UINT kPictureId = 1007;

const DialogItemTemplate kItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 0, 7, 7, 150, 75, kPictureId, u"static", nullptr},
};
const DialogTemplate kDialog = {WS_POPUP | WS_CAPTION, 0, 0, 0, 167, 100, u"Picture", 8, 0, 0, 1, u"MS Shell Dlg",
                                kItems, 1};
const CDialogTemplateRegistration kRegistration(kTemplate, &kDialog);

class CPictureDialog : public CDialog {
public:
    CPictureDialog() : CDialog(kTemplate) {}
    CPictureBox m_pictureBox;

    // Runs body inside the modal loop with the picture box bound and 225 x 125.
    void RunWith(std::function<void(CPictureDialog&)> body)
    {
        QTimer::singleShot(0, [this, body] {
            m_pictureBox.SetWindowPos(nullptr, 0, 0, 225, 125, SWP_NOMOVE | SWP_NOOWNERZORDER);
            body(*this);
            EndDialog(IDOK);
        });
        DoModal();
    }

    QImage Capture() { return AfxCaptureWindow(m_pictureBox.m_hWnd); }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kPictureId, m_pictureBox); }
};

// A bottom-up 24-bit Windows bitmap file in four quadrants: red, green at the
// top, blue, yellow at the bottom.
std::string FourColourBitmap(int size)
{
    const int row = (size * 3 + 3) & ~3;
    const int dataSize = row * size;
    std::string bytes;
    auto put16 = [&](int v) { bytes += char(v & 0xFF), bytes += char((v >> 8) & 0xFF); };
    auto put32 = [&](int v) { put16(v & 0xFFFF), put16((v >> 16) & 0xFFFF); };
    bytes += "BM";
    put32(54 + dataSize), put32(0), put32(54);
    put32(40), put32(size), put32(size), put16(1), put16(24), put32(0), put32(dataSize), put32(2835), put32(2835),
        put32(0), put32(0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const bool top = y < size / 2;
            const bool left = x < size / 2;
            int r = 0, g = 0, b = 0;
            if (top && left)
                r = 255;
            else if (top)
                g = 255;
            else if (left)
                b = 255;
            else
                r = g = 255;
            bytes += char(b), bytes += char(g), bytes += char(r);
        }
        bytes.append(static_cast<std::size_t>(row - size * 3), '\0');
    }
    return bytes;
}

class PictureBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("brevant-picture-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_bitmap = Write("four.bmp", FourColourBitmap(100));
        // PNG signature and header, named like a bitmap.
        static const char kPngStart[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0";
        m_png = Write("fake.bmp", std::string(kPngStart, sizeof(kPngStart) - 1));
        m_missing = CString::FromUtf8((m_dir / "missing.bmp").string());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    CString Write(const char* name, const std::string& bytes)
    {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return CString::FromUtf8((m_dir / name).string());
    }

    static bool AllWhite(const QImage& image)
    {
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4) {
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    return false;
            }
        }
        return true;
    }

    static void ExpectFourColours(const QImage& image)
    {
        ASSERT_EQ(image.size(), QSize(225, 125));
        EXPECT_EQ(image.pixelColor(3, 3), QColor(255, 0, 0));
        EXPECT_EQ(image.pixelColor(221, 3), QColor(0, 255, 0));
        EXPECT_EQ(image.pixelColor(3, 121), QColor(0, 0, 255));
        EXPECT_EQ(image.pixelColor(221, 121), QColor(255, 255, 0));
    }

public:
    fs::path m_dir;
    CString m_bitmap;
    CString m_png;
    CString m_missing;
};

TEST_F(PictureBoxTest, WhatThePictureBoxShowsAfterEachSequenceOfPictures)
{
    enum Shows { White, FourColours };
    struct Row {
        const char* name;
        std::vector<CString PictureBoxTest::*> paths; // empty member pointer: the empty path
        Shows shows;
        BOOL hasImage;
    };
    CString PictureBoxTest::*const none = nullptr;
    const Row rows[] = {
        {"never given a picture", {}, White, FALSE},
        {"a 100 x 100 bitmap fills the control", {&PictureBoxTest::m_bitmap}, FourColours, TRUE},
        {"a missing file after a valid one keeps the first",
         {&PictureBoxTest::m_bitmap, &PictureBoxTest::m_missing}, FourColours, TRUE},
        {"an empty path shows white even with a bitmap held", {&PictureBoxTest::m_bitmap, none}, White, FALSE},
        {"a PNG file named .bmp loads nothing", {&PictureBoxTest::m_png}, White, TRUE},
        {"a PNG after a valid one keeps the first", {&PictureBoxTest::m_bitmap, &PictureBoxTest::m_png}, FourColours,
         TRUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPictureDialog dlg;
        dlg.RunWith([&](CPictureDialog& d) {
            for (auto member : row.paths)
                d.m_pictureBox.SetImage(member ? this->*member : CString());
            EXPECT_EQ(d.m_pictureBox.HasImage(), row.hasImage);
            const QImage image = d.Capture();
            if (row.shows == White) {
                ASSERT_EQ(image.size(), QSize(225, 125));
                EXPECT_TRUE(AllWhite(image));
            } else {
                ExpectFourColours(image);
            }
        });
    }
}

TEST_F(PictureBoxTest, APictureSetFromAnotherThreadIsShown)
{
    CPictureDialog dlg;
    dlg.RunWith([&](CPictureDialog& d) {
        auto* args = new std::pair<CPictureBox*, CString>(&d.m_pictureBox, m_bitmap);
        HANDLE worker = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                std::unique_ptr<std::pair<CPictureBox*, CString>> a(static_cast<std::pair<CPictureBox*, CString>*>(p));
                a->first->SetImage(a->second);
                return 0;
            },
            args, 0, nullptr);
        ASSERT_NE(worker, nullptr);
        EXPECT_TRUE(WaitWithMessageLoop(worker));
        CloseHandle(worker);
        ExpectFourColours(d.Capture());
    });
}

struct PictureLoop {
    CPictureBox* box;
    CString path;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
};

DWORD SetPicturesUntilStopped(LPVOID p)
{
    auto* loop = static_cast<PictureLoop*>(p);
    // Bounded, in case the test never says stop.
    for (int i = 0; i < 200000 && !loop->stop.load(); ++i) {
        loop->box->SetImage(loop->path);
        ++loop->calls;
    }
    return 0;
}

bool AwaitCalls(const PictureLoop& loop, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (loop.calls.load() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The catalogue thread goes on handing pictures over while the dialog
// thread destroys the window: the picture's handle is never read as the
// window goes (a race ThreadSanitizer reports), and no repaint reaches a
// window that is gone.
TEST_F(PictureBoxTest, PicturesSetWhileTheDialogIsDestroyedNeverReachTheGoneWindow)
{
    CPictureDialog dlg;
    PictureLoop loop{&dlg.m_pictureBox, m_missing};
    HANDLE worker = nullptr;
    dlg.RunWith([&](CPictureDialog&) {
        worker = CreateThread(nullptr, 0, &SetPicturesUntilStopped, &loop, 0, nullptr);
        ASSERT_NE(worker, nullptr);
        EXPECT_TRUE(AwaitCalls(loop, 20));
    }); // the window is destroyed here while the worker keeps going
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(AwaitCalls(loop, loop.calls.load() + 20)) << "SetImage after the window went";
    loop.stop = true;
    EXPECT_EQ(WaitForSingleObject(worker, 20000), WAIT_OBJECT_0);
    CloseHandle(worker);
    QCoreApplication::processEvents(); // the repaints queued for the gone window
    EXPECT_EQ(dlg.m_pictureBox.m_hWnd, nullptr);
    EXPECT_TRUE(dlg.m_pictureBox.HasImage());
}

} // namespace
