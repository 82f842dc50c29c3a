/*
 * Draws through the GDI wrappers onto in-memory images and compares the resulting pixels, then
 * checks how handles and their wrappers live and die. A drawing test builds a Canvas, paints
 * through its DC, and calls Finish before reading pixels, either over the whole image with
 * PixelsOff or at single points. The StretchTest cases load a generated picture of four coloured
 * quadrants and select it into a memory DC, as the source of a copy or as the surface to paint on.
 * The GdiObjectTest cases need no canvas and look only at ownership, deletion and GetObjectW.
 */
#include "BmpFiles.h"

#include "Gdi.h"
#include "GdiQt.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// kGrey has the components of the RGB(215, 215, 215) brushes used below, so a fill with such a
// brush is checked against it. Change them together.
const QColor kBlack(0, 0, 0);
const QColor kGrey(215, 215, 215);
const QColor kWhite(255, 255, 255);
const QColor kMagenta(255, 0, 255);

// A canvas of one colour and a DC painting on it the way a window's paint
// DC does: through a QPainter the DC does not own.
class Canvas {
public:
    // With Format_RGB32, QImage::pixel reports full alpha, so its value can be compared directly
    // with QColor::rgb.
    Canvas(int width, int height, QColor fill) : m_image(width, height, QImage::Format_RGB32)
    {
        m_image.fill(fill);
        m_painter.begin(&m_image);
        m_dc = std::make_unique<CQtPainterDC>(&m_painter, m_image.size());
    }

    CDC& dc() { return *m_dc; }

    // The pixels, once the DC and its painter are done.
    const QImage& Finish()
    {
        // The DC holds a pointer to the painter, so it goes first, and the painter ends before the
        // image is read. After this dc() has nothing to return, so a test calls Finish once, as
        // its last use of the canvas.
        m_dc.reset();
        m_painter.end();
        return m_image;
    }

private:
    // Members are destroyed in reverse order: DC, painter, image. Keep this order, or a test that
    // leaves without calling Finish would destroy the image under an active painter.
    QImage m_image;
    QPainter m_painter;
    std::unique_ptr<CQtPainterDC> m_dc;
};

// Pixels inside rect that are not inside, and pixels outside that are not outside.
int PixelsOff(const QImage& image, const QRect& rect, QColor inside, QColor outside)
{
    // An empty QRect contains no point, so passing QRect() compares the whole image with the
    // outside colour. The tests use that to show nothing was drawn.
    int off = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != (rect.contains(x, y) ? inside : outside).rgb())
                ++off;
    return off;
}

TEST(CDCTest, PatBltFillsExactlyItsRectangleWithTheSelectedBrush)
{
    // The second row starts at 25, 17 and runs back by 20 and 10, which must cover the same pixels
    // as the first: x 5 to 24, y 7 to 16. In the third, only 60 - 50 = 10 columns and 40 - 30 = 10
    // rows lie on the surface.
    const struct {
        const char* name;
        int x, y, w, h;
        QRect expected;
    } rows[] = {
        {"plain", 5, 7, 20, 10, QRect(5, 7, 20, 10)},
        {"negative sizes run left and up", 25, 17, -20, -10, QRect(5, 7, 20, 10)},
        {"clipped at the edge", 50, 30, 40, 40, QRect(50, 30, 10, 10)},
        {"whole surface", 0, 0, 60, 40, QRect(0, 0, 60, 40)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(60, 40, kBlack);
        CBrush grey(RGB(215, 215, 215));
        CBrush* previous = canvas.dc().SelectObject(&grey);
        ASSERT_NE(previous, nullptr);
        EXPECT_TRUE(canvas.dc().PatBlt(row.x, row.y, row.w, row.h, PATCOPY));
        // SelectObject hands back the wrapper it replaces. Putting the previous brush back also
        // means the DC no longer refers to grey when grey is destroyed at the end of the pass.
        EXPECT_EQ(canvas.dc().SelectObject(previous), &grey);
        EXPECT_EQ(PixelsOff(canvas.Finish(), row.expected, kGrey, kBlack), 0);
    }
}

TEST(CDCTest, FreshDCHasTheStockWhiteBrush)
{
    Canvas canvas(20, 20, kBlack);
    CBrush grey(RGB(215, 215, 215));
    // The only way to get at the initial brush here is to swap another one in. It is then selected
    // again and used to fill the left half, which must come out white on black.
    CBrush* stock = canvas.dc().SelectObject(&grey);
    ASSERT_NE(stock, nullptr);
    ASSERT_NE(stock, &grey);
    canvas.dc().SelectObject(stock);
    EXPECT_TRUE(canvas.dc().PatBlt(0, 0, 10, 20, PATCOPY));
    EXPECT_EQ(PixelsOff(canvas.Finish(), QRect(0, 0, 10, 20), kWhite, kBlack), 0);
}

TEST(CDCTest, PatBltRefusesOtherOperationsAndDeletedBrushes)
{
    Canvas canvas(20, 20, kBlack);
    // The brush is still the initial one here, so the refusal comes from the raster operation
    // alone.
    EXPECT_FALSE(canvas.dc().PatBlt(0, 0, 20, 20, SRCCOPY));
    {
        CBrush grey(RGB(215, 215, 215));
        // The brush is destroyed at the closing brace while still selected, and its wrapper
        // deletes the handle. The next PatBlt must fail instead of painting with a brush that is
        // gone.
        canvas.dc().SelectObject(&grey);
    }
    EXPECT_FALSE(canvas.dc().PatBlt(0, 0, 20, 20, PATCOPY));
    EXPECT_EQ(PixelsOff(canvas.Finish(), QRect(), kBlack, kBlack), 0);
}

TEST(CDCTest, FillSolidRectPaintsOpaqueAndSetsTheBackground)
{
    Canvas canvas(40, 30, kBlack);
    // A background colour different from the fill, so that the white read back below can only have
    // come from FillSolidRect.
    canvas.dc().SetBkColor(RGB(1, 2, 3));
    // Right and bottom are exclusive: 33 - 3 = 30 columns and 24 - 4 = 20 rows, the QRect expected
    // below.
    const RECT rect{3, 4, 33, 24};
    canvas.dc().FillSolidRect(&rect, RGB(255, 255, 255));
    EXPECT_EQ(canvas.dc().GetBkColor(), RGB(255, 255, 255));
    // SetBkColor returns the colour it replaces, which confirms the value a second way.
    EXPECT_EQ(canvas.dc().SetBkColor(RGB(0, 0, 0)), RGB(255, 255, 255));
    EXPECT_EQ(PixelsOff(canvas.Finish(), QRect(3, 4, 30, 20), kWhite, kBlack), 0);
}

TEST(CDCTest, DrawIconWithoutAnIconDrawsNothing)
{
    Canvas canvas(40, 40, kGrey);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    EXPECT_FALSE(canvas.dc().DrawIcon(4, 4, nullptr));
    EXPECT_EQ(PixelsOff(canvas.Finish(), QRect(), kGrey, kGrey), 0);
}

TEST(CDCTest, HandleFindsTheLiveDCOnly)
{
    // Kept outside the block so that the handle's value outlasts the DC. Afterwards it serves only
    // as a key for a lookup that must fail.
    HDC hdc = nullptr;
    {
        Canvas canvas(4, 4, kBlack);
        hdc = canvas.dc().GetSafeHdc();
        ASSERT_NE(hdc, nullptr);
        EXPECT_EQ(CDC::FromHandle(hdc), &canvas.dc());
    }
    EXPECT_EQ(CDC::FromHandle(hdc), nullptr);
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(hdc)));
}

class StretchTest : public ::testing::Test {
protected:
    // Rewrites the same file on each call and returns a handle the caller has to own; the tests
    // attach it to a CBitmap at once.
    HBITMAP LoadQuadrants(BmpLayout layout)
    {
        const QString path = m_dir.filePath("pic.bmp");
        WriteFile(path, MakeQuadrantBmp(100, 100, layout));
        return static_cast<HBITMAP>(LoadImageW(nullptr, Wide(path), IMAGE_BITMAP, 0, 0,
                                               LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    }

    // The framework builds a new fixture for each test, so each one starts with its own empty
    // folder, removed when the fixture goes.
    QTemporaryDir m_dir;
};

TEST_F(StretchTest, BitmapCoversTheWholeTargetScaled)
{
    // The two layouts store their rows in opposite order, yet the same quadrant must end up in the
    // same corner. A loader that ignored the order would swap top and bottom in one of them.
    for (const BmpLayout layout : {BmpLayout::Rgb24BottomUp, BmpLayout::Rgb32TopDown}) {
        SCOPED_TRACE(layout == BmpLayout::Rgb24BottomUp ? "24-bit bottom-up" : "32-bit top-down");
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.Attach(LoadQuadrants(layout)));
        BITMAP info{};
        ASSERT_EQ(GetObjectW(bitmap, sizeof(BITMAP), &info), static_cast<int>(sizeof(BITMAP)));
        ASSERT_EQ(info.bmWidth, 100);
        ASSERT_EQ(info.bmHeight, 100);

        // The canvas is 15 pixels wider and higher than the 225 by 125 target, so a copy that runs
        // too far would overwrite magenta.
        Canvas canvas(240, 140, kMagenta);
        CDC memory;
        ASSERT_TRUE(memory.CreateCompatibleDC(&canvas.dc()));
        EXPECT_EQ(memory.SelectObject(&bitmap), nullptr);
        EXPECT_TRUE(canvas.dc().StretchBlt(0, 0, 225, 125, &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY));
        // The source DC is deleted before the pixels are read, so the finished copy must not
        // depend on it.
        EXPECT_TRUE(memory.DeleteDC());
        const QImage& image = canvas.Finish();

        // Column 224 and row 124 are the last inside the target, 225 and 125 the first outside.
        // The inner probes check the scaling: 214, 114 comes from about 214 / 2.25 = 95 and 114 /
        // 1.25 = 91 in the source, well inside the last quadrant.
        const struct {
            QPoint at;
            QColor color;
        } probes[] = {
            {{0, 0}, kQuadrantColors[0]},     {{10, 10}, kQuadrantColors[0]},
            {{224, 0}, kQuadrantColors[1]},   {{214, 10}, kQuadrantColors[1]},
            {{0, 124}, kQuadrantColors[2]},   {{10, 114}, kQuadrantColors[2]},
            {{224, 124}, kQuadrantColors[3]}, {{214, 114}, kQuadrantColors[3]},
            {{225, 0}, kMagenta},             {{0, 125}, kMagenta},
            {{239, 139}, kMagenta},
        };
        for (const auto& probe : probes)
            EXPECT_EQ(QColor(image.pixel(probe.at)), probe.color) << probe.at.x() << "," << probe.at.y();
    }
}

TEST_F(StretchTest, NothingToCopyLeavesTheTargetAlone)
{
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.Attach(LoadQuadrants(BmpLayout::Rgb24BottomUp)));
    Canvas canvas(30, 30, kWhite);
    CDC empty;
    ASSERT_TRUE(empty.CreateCompatibleDC(&canvas.dc()));
    CBitmap none;
    EXPECT_EQ(empty.SelectObject(&none), nullptr) << "a wrapper without a bitmap selects nothing";
    EXPECT_FALSE(canvas.dc().StretchBlt(0, 0, 30, 30, &empty, 0, 0, 100, 100, SRCCOPY));

    // This DC does hold a bitmap, so each refusal below comes from the one argument that differs
    // from a valid copy.
    CDC memory;
    ASSERT_TRUE(memory.CreateCompatibleDC(&canvas.dc()));
    memory.SelectObject(&bitmap);
    EXPECT_FALSE(canvas.dc().StretchBlt(0, 0, 30, 30, &memory, 0, 0, 0, 0, SRCCOPY)) << "zero source size";
    EXPECT_FALSE(canvas.dc().StretchBlt(0, 0, 0, 30, &memory, 0, 0, 100, 100, SRCCOPY)) << "zero target width";
    EXPECT_FALSE(canvas.dc().StretchBlt(0, 0, 30, 30, &memory, 0, 0, 100, 100, PATCOPY)) << "not a copy";
    EXPECT_FALSE(canvas.dc().StretchBlt(0, 0, 30, 30, nullptr, 0, 0, 100, 100, SRCCOPY));
    EXPECT_EQ(canvas.dc().SelectObject(&bitmap), nullptr) << "a window DC has no bitmap to swap";
    EXPECT_EQ(PixelsOff(canvas.Finish(), QRect(), kWhite, kWhite), 0);
}

TEST_F(StretchTest, MemoryDCDrawsOnItsBitmap)
{
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.Attach(LoadQuadrants(BmpLayout::Rgb24BottomUp)));
    CDC memory;
    CBrush grey(RGB(215, 215, 215));
    EXPECT_EQ(memory.SelectObject(&grey), nullptr) << "no DC yet";
    // A memory DC can be created without a reference DC. The brush selected before this call was
    // not taken, so it is selected again after it.
    ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
    memory.SelectObject(&grey);
    EXPECT_FALSE(memory.PatBlt(0, 0, 10, 10, PATCOPY)) << "no bitmap selected yet";
    memory.SelectObject(&bitmap);
    EXPECT_TRUE(memory.PatBlt(90, 90, 10, 10, PATCOPY));
    // Read while the bitmap is still selected: painting on the DC must already show in the bitmap.
    // The fill covers 90 to 99 both ways, so 95, 95 is grey and 89, 89 keeps the quadrant's
    // colour.
    const QImage image = BitmapImage(bitmap);
    EXPECT_EQ(QColor(image.pixel(95, 95)), kGrey);
    EXPECT_EQ(QColor(image.pixel(89, 89)), kQuadrantColors[3]);
}

TEST_F(StretchTest, DeletingTheSelectedBitmapKeepsTheDCSafe)
{
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.Attach(LoadQuadrants(BmpLayout::Rgb24BottomUp)));
    CDC memory;
    ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
    memory.SelectObject(&bitmap);
    // The deletion succeeds although the bitmap is selected, and the DC must still be able to copy
    // its pixels afterwards.
    EXPECT_TRUE(bitmap.DeleteObject());
    Canvas canvas(10, 10, kBlack);
    EXPECT_TRUE(canvas.dc().StretchBlt(0, 0, 10, 10, &memory, 0, 0, 100, 100, SRCCOPY));
    EXPECT_EQ(QColor(canvas.Finish().pixel(0, 0)), kQuadrantColors[0]);
}

TEST(GdiObjectTest, HandlesLiveUntilDeletedOnce)
{
    HGDIOBJ loose = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(loose));
    EXPECT_FALSE(DeleteObject(loose)) << "already deleted";
    EXPECT_FALSE(DeleteObject(nullptr));
    // A made-up value must be looked up and refused, not followed as a pointer.
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(std::uintptr_t{0x12345678})));

    HGDIOBJ held = nullptr;
    {
        CBrush brush(RGB(4, 5, 6));
        held = brush.GetSafeHandle();
        ASSERT_NE(held, nullptr);
        EXPECT_FALSE(brush.CreateSolidBrush(RGB(0, 0, 0))) << "already holds one";
    }
    EXPECT_FALSE(DeleteObject(held)) << "the wrapper deleted it";

    CBrush kept(RGB(7, 8, 9));
    // Detach gives up ownership: the wrapper has nothing left to delete, and the handle stays
    // valid until the caller deletes it.
    HGDIOBJ taken = kept.Detach();
    EXPECT_FALSE(kept.DeleteObject());
    EXPECT_TRUE(DeleteObject(taken));

    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects stay";
}

TEST(GdiObjectTest, GetObjectDescribesBitmapsOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pic.bmp");
    WriteFile(path, MakeQuadrantBmp(100, 100, BmpLayout::Rgb24BottomUp));
    HGDIOBJ bitmap = static_cast<HGDIOBJ>(LoadImageW(nullptr, Wide(path), IMAGE_BITMAP, 0, 0,
                                LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    CBrush brush(RGB(1, 1, 1));
    CBitmap wrapper;
    EXPECT_FALSE(wrapper.Attach(brush.GetSafeHandle())) << "a brush is no bitmap";

    BITMAP info{};
    // A marker no real bitmap would have, to show that the failing calls below write nothing.
    info.bmWidth = -7;
    // One byte short of a BITMAP, which yields 0 and not a partly filled structure.
    EXPECT_EQ(GetObjectW(bitmap, sizeof(BITMAP) - 1, &info), 0);
    EXPECT_EQ(GetObjectW(brush, sizeof(BITMAP), &info), 0);
    EXPECT_EQ(GetObjectW(nullptr, sizeof(BITMAP), &info), 0);
    EXPECT_EQ(wrapper.GetBitmap(&info), 0) << "holds nothing";
    EXPECT_EQ(info.bmWidth, -7) << "failures leave the buffer alone";

    EXPECT_EQ(GetObjectW(bitmap, sizeof(BITMAP), &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidth, 100);
    EXPECT_EQ(info.bmHeight, 100);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectW(bitmap, sizeof(BITMAP), &info), 0);
}

} // namespace
