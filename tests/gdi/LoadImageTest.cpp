/*
 * Feeds files to LoadImageW and checks which ones it accepts, the size and pixels it produces, and
 * that the rest give a null handle. The bytes come from generated quadrant pictures, cut or
 * altered copies of them, bare headers, Qt's encoders and a seeded random generator. The fixture
 * writes them to a temporary folder and Load opens them by path. A returned handle is attached to
 * a CBitmap or deleted by the test, and BitmapImage gives access to its pixels. PixelLimitTest
 * reuses the fixture with a table of sizes around the limits.
 */
#include "BmpFiles.h"

#include "CGdiObject.h"
#include "GdiQt.h"
#include "LoadImage.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <random>

namespace {

constexpr UINT kFlags = LR_LOADFROMFILE | LR_CREATEDIBSECTION;

// The defaults describe a normal load at the file's own size, so a test names only what it varies.
// The caller owns the handle that comes back.
HBITMAP Load(const CString& path, int cx = 0, int cy = 0, UINT type = IMAGE_BITMAP, UINT flags = kFlags)
{
    return static_cast<HBITMAP>(LoadImageW(nullptr, path, type, cx, cy, flags));
}

Bytes Encoded(const char* format)
{
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    // QImage::save needs a device open for writing. With no file name involved, the format
    // argument alone picks the encoder.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(data.begin(), data.end());
}

Bytes Random(std::size_t size, const char* prefix)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The prefix
    // counts towards the size: "BM" with 4096 leaves 4094 random bytes, each the low eight bits of
    // one generated number.
    std::mt19937 gen(1234);
    Bytes out(prefix, prefix + std::strlen(prefix));
    while (out.size() < size)
        out.push_back(static_cast<std::uint8_t>(gen()));
    return out;
}

class LoadImageTest : public ::testing::Test {
protected:
    // Writing a name again replaces its content, which lets table-driven tests reuse one file. The
    // path returned lies inside the temporary folder.
    QString Write(const QString& name, const Bytes& bytes)
    {
        const QString path = m_dir.filePath(name);
        WriteFile(path, bytes);
        return path;
    }

    QTemporaryDir m_dir;
};

struct ValidRow {
    const char* name;
    int width;
    int height;
    BmpLayout layout;
};

TEST_F(LoadImageTest, ReadsEachLayoutPixelForPixel)
{
    // Rows of a BMP are padded to a multiple of four bytes. At 100 pixels of 24 bits a row is
    // exactly 300 bytes, so the 99 by 61 picture is the one that tests padding: 297 bytes, stored
    // as 300.
    const ValidRow rows[] = {
        {"24-bit bottom-up", 100, 100, BmpLayout::Rgb24BottomUp},
        {"32-bit top-down", 100, 100, BmpLayout::Rgb32TopDown},
        {"24-bit with padded rows", 99, 61, BmpLayout::Rgb24BottomUp},
        {"8-bit run-length", 100, 100, BmpLayout::Rle8BottomUp},
    };
    for (const ValidRow& row : rows) {
        SCOPED_TRACE(row.name);
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.Attach(Load(Wide(Write("pic.bmp", MakeQuadrantBmp(row.width, row.height, row.layout))))));

        BITMAP info{};
        ASSERT_EQ(bitmap.GetBitmap(&info), static_cast<int>(sizeof(BITMAP)));
        EXPECT_EQ(info.bmWidth, row.width);
        EXPECT_EQ(info.bmHeight, row.height);
        EXPECT_EQ(info.bmPlanes, 1);

        const QImage image = BitmapImage(bitmap);
        ASSERT_EQ(image.size(), QSize(row.width, row.height));
        // Counts the wrong pixels, so a broken layout gives one failure with a total and not up to
        // 10000 messages.
        int wrong = 0;
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x)
                if (image.pixel(x, y) != kQuadrantColors[QuadrantAt(x, y, row.width, row.height)].rgb())
                    ++wrong;
        EXPECT_EQ(wrong, 0) << "pixels off their quadrant's colour";
    }
}

TEST_F(LoadImageTest, BackslashSeparatorsReachTheFile)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("sub"));
    QString path = Write("sub/pic.bmp", MakeQuadrantBmp(100, 100, BmpLayout::Rgb24BottomUp));
    // Turns each separator of the full path, the leading ones included, into a backslash.
    path.replace('/', '\\');
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.Attach(Load(Wide(path))));
    BITMAP info{};
    EXPECT_EQ(bitmap.GetBitmap(&info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidth, 100);
}

TEST_F(LoadImageTest, ARelativeNameIsRefusedEvenWhereTheWorkingDirectoryHoldsIt)
{
    Write("pic.bmp", MakeQuadrantBmp(100, 100, BmpLayout::Rgb24BottomUp));
    // The working directory belongs to the whole process, so it is put back straight after the
    // load and before the result is checked.
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const HBITMAP relative = Load(u"pic.bmp");
    QDir::setCurrent(old);
    EXPECT_EQ(relative, nullptr);
    CBitmap bitmap;
    EXPECT_TRUE(bitmap.Attach(Load(Wide(m_dir.filePath("pic.bmp"))))) << "the same file by its absolute name";
}

TEST_F(LoadImageTest, AskedSizeStretchesOneOrBothSides)
{
    const CString path = Wide(Write("pic.bmp", MakeQuadrantBmp(100, 100, BmpLayout::Rgb24BottomUp)));
    // Zero asks for the file's own size on that side: 0 by 30 gives 100 by 30, and 40 by 0 gives
    // 40 by 100. The two sides are stretched independently, without keeping the proportions.
    const struct {
        int cx, cy, width, height;
    } rows[] = {{50, 20, 50, 20}, {0, 30, 100, 30}, {40, 0, 40, 100}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.cx << " x " << row.cy);
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.Attach(Load(path, row.cx, row.cy)));
        const QImage image = BitmapImage(bitmap);
        EXPECT_EQ(image.size(), QSize(row.width, row.height));
        EXPECT_EQ(image.pixel(0, 0), kQuadrantColors[0].rgb());
        EXPECT_EQ(image.pixel(row.width - 1, row.height - 1), kQuadrantColors[3].rgb());
    }
}

TEST_F(LoadImageTest, RejectsWhatIsNoCompleteWindowsBitmap)
{
    const Bytes valid = MakeQuadrantBmp(100, 100, BmpLayout::Rgb24BottomUp);
    const Bytes rle = MakeQuadrantBmp(100, 100, BmpLayout::Rle8BottomUp);
    QDir(m_dir.path()).mkdir("folder.bmp");

    // The path "bad.bmp" marks rows whose bytes are written first; the other rows use their path
    // as it stands. Cutting at 30 bytes ends inside the 54 bytes of headers, and dropping the last
    // 2 removes the run-length end marker. The huge height is the smallest int, which has no
    // positive counterpart, so simply negating it would overflow; it is spelled as a subtraction
    // because 2147483648 does not fit an int.
    const struct {
        const char* name;
        Bytes bytes; // written to bad.bmp unless the path says otherwise
        QString path;
        UINT type = IMAGE_BITMAP;
        UINT flags = kFlags;
    } rows[] = {
        {"missing file", {}, m_dir.filePath("absent.bmp")},
        {"empty path", {}, QString()},
        {"a folder", {}, m_dir.filePath("folder.bmp")},
        {"zero bytes", {}, "bad.bmp"},
        {"PNG named .bmp", Encoded("PNG"), "bad.bmp"},
        {"JPEG named .bmp", Encoded("JPG"), "bad.bmp"},
        {"pixels cut short", Bytes(valid.begin(), valid.end() - 100), "bad.bmp"},
        {"headers cut short", Bytes(valid.begin(), valid.begin() + 30), "bad.bmp"},
        {"run-length without its end", Bytes(rle.begin(), rle.end() - 2), "bad.bmp"},
        {"sides beyond the limit", MakeBmpHeader(100000, 100000, 24, 0), "bad.bmp"},
        {"pixel count beyond the limit", MakeBmpHeader(30000, 30000, 24, 0), "bad.bmp"},
        {"huge top-down height", MakeBmpHeader(1, -2147483647 - 1, 24, 0), "bad.bmp"},
        {"zero width", MakeBmpHeader(0, 10, 24, 0), "bad.bmp"},
        {"zero height", MakeBmpHeader(10, 0, 24, 0), "bad.bmp"},
        {"embedded PNG", MakeBmpHeader(10, 10, 0, 5), "bad.bmp"},
        {"random bytes", Random(4096, ""), "bad.bmp"},
        {"random bytes after BM", Random(4096, "BM"), "bad.bmp"},
        {"not a bitmap type", valid, "bad.bmp", IMAGE_ICON},
        {"not from a file", valid, "bad.bmp", IMAGE_BITMAP, LR_CREATEDIBSECTION},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString path = row.path;
        if (path == "bad.bmp")
            path = Write(path, row.bytes);
        const HBITMAP h = Load(Wide(path), 0, 0, row.type, row.flags);
        EXPECT_EQ(h, nullptr);
        // Frees a handle that came back against expectation. For the expected null, DeleteObject
        // just returns false.
        DeleteObject(h);
    }
}

// Every header byte set to values that break it in different ways: the
// loader answers with null or a picture within its limits, and never crashes
// (the sanitizers watch the reads).
TEST_F(LoadImageTest, SurvivesDamagedHeaders)
{
    const Bytes files[] = {MakeQuadrantBmp(20, 10, BmpLayout::Rgb24BottomUp),
                           MakeQuadrantBmp(20, 10, BmpLayout::Rle8BottomUp)};
    for (const Bytes& valid : files) {
        // The first 54 bytes are the two headers. The other 16 reach into the pixels of the 24-bit
        // file and the palette of the 8-bit one.
        for (std::size_t at = 0; at < 70; ++at) {
            // In the top byte of a signed field, 0x7F makes a huge positive number and 0x80 a huge
            // negative one; 0x00 and 0x01 give empty or tiny values in the low bytes.
            for (const std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                // A fresh copy each time, so exactly one byte is damaged per load.
                Bytes bytes = valid;
                bytes[at] = value;
                const HBITMAP h = Load(Wide(Write("bad.bmp", bytes)));
                // Null is a good answer, and so is a picture, since some bytes do not matter to
                // the result. A picture must keep to the longest side allowed.
                if (h) {
                    const QImage image = BitmapImage(h);
                    EXPECT_LE(image.width(), 16384) << "byte " << at;
                    EXPECT_LE(image.height(), 16384) << "byte " << at;
                    EXPECT_TRUE(DeleteObject(h));
                }
            }
        }
    }
}

// The pixel limits hold for compressed bitmaps too, where a file of a few
// bytes can claim a picture of any size.
struct PixelRow {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int width;
    int height;
    // Rle8 and Rgb24 are complete quadrant pictures of the stated size. TinyRle8 only claims that
    // size and carries no pixel data.
    enum Kind { Rle8, Rgb24, TinyRle8 } kind;
    bool accepted;
};

// Two limits are tested on both sides of their edge. A side may be 16384 but not 16385. The pixel
// count may be 4096 * 4096 = 16777216, while one row more, 16781312, is refused; 16384 by 4097 has
// sides within bounds and fails on the count alone.
const PixelRow kPixelRows[] = {
    {"compressed_the_longest_side", 16384, 1, PixelRow::Rle8, true},
    {"compressed_one_past_the_side", 16385, 1, PixelRow::Rle8, false},
    {"compressed_one_past_the_height", 1, 16385, PixelRow::Rle8, false},
    {"compressed_a_kilobyte_claiming_too_many_pixels", 16384, 4097, PixelRow::TinyRle8, false},
    {"compressed_a_kilobyte_claiming_16_megapixels", 4096, 4096, PixelRow::TinyRle8, true},
    {"compressed_a_kilobyte_claiming_a_row_more", 4096, 4097, PixelRow::TinyRle8, false},
    {"uncompressed_the_longest_side", 16384, 1, PixelRow::Rgb24, true},
    {"uncompressed_one_past_the_side", 16385, 1, PixelRow::Rgb24, false},
};

// GoogleTest finds this by argument lookup and prints the row's name in messages, where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const PixelRow& row, std::ostream* os) { *os << row.name; }

// LoadImageTest already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class PixelLimitTest : public LoadImageTest, public ::testing::WithParamInterface<PixelRow> {};

// Builds a file of 54 + 1024 + 2 = 1080 bytes whatever size its header claims, so acceptance has
// to depend on the claimed size and not on the length of the file.
Bytes TinyRle8(int width, int height)
{
    Bytes out = MakeBmpHeader(width, height, 8, 1);
    out.resize(54 + 256 * 4, 0); // a whole palette
    out.push_back(0);
    out.push_back(1); // end of bitmap at once: every pixel left as index 0
    const std::uint32_t offset = 54 + 256 * 4;
    const auto size = static_cast<std::uint32_t>(out.size());
    // Both fields are little-endian: the file size at byte 2 and the start of the pixel data at
    // byte 10. The size 1080 is 0x438 and is stored as 38 04 00 00. This comes last because the
    // total is known only once the palette and end marker are in place.
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        out[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    return out;
}

TEST_P(PixelLimitTest, SidesAndPixelCountAreBoundedWhateverTheFileSize)
{
    const PixelRow& row = GetParam();
    const Bytes bytes = row.kind == PixelRow::TinyRle8 ? TinyRle8(row.width, row.height)
                                                       : MakeQuadrantBmp(row.width, row.height,
                                                                         row.kind == PixelRow::Rle8
                                                                             ? BmpLayout::Rle8BottomUp
                                                                             : BmpLayout::Rgb24BottomUp);
    const HBITMAP h = Load(Wide(Write("limit.bmp", bytes)));
    EXPECT_EQ(h != nullptr, row.accepted) << bytes.size() << " bytes";
    // Also entered when a row that should be refused is accepted, so the handle is freed in that
    // case too.
    if (h) {
        const QImage image = BitmapImage(h);
        EXPECT_EQ(image.width(), row.width);
        EXPECT_EQ(image.height(), row.height);
        EXPECT_TRUE(DeleteObject(h));
    }
}

// Names each instance after its row, so a single limit can be run by a readable filter instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Rows, PixelLimitTest, ::testing::ValuesIn(kPixelRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
