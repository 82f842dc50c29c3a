/*
 * Builds Windows bitmaps in memory and writes them to disk. The two picture makers start from the
 * 54-byte header, append a palette if the layout has one, then the pixel rows, and call Finish
 * last, because the file size in the header is only known then. Offsets passed to Put16 and Put32
 * must lie within bytes that already exist, while PutBgr appends. QuadrantAt decides the colour of
 * each pixel in the quadrant pictures.
 */
#include "BmpFiles.h"

#include <QFile>

#include <stdexcept>

namespace {

void Put16(Bytes& out, std::size_t at, std::uint32_t v)
{
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(Bytes& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutBgr(Bytes& out, const QColor& c, bool fourth)
{
    out.push_back(static_cast<std::uint8_t>(c.blue()));
    out.push_back(static_cast<std::uint8_t>(c.green()));
    out.push_back(static_cast<std::uint8_t>(c.red()));
    if (fourth)
        out.push_back(0); // as Windows writes 32-bit pixels: no alpha
}

// The pixels start at byte 54 without a palette and at 70 with the four 4-byte colours of the RLE
// layout.
void Finish(Bytes& out, std::size_t pixelOffset)
{
    Put32(out, 2, static_cast<std::uint32_t>(out.size()));
    Put32(out, 10, static_cast<std::uint32_t>(pixelOffset));
}

} // namespace

// Gives an index into kQuadrantColors. An odd middle goes right or down: at width 5 the right half
// starts at x = 2.
int QuadrantAt(int x, int y, int width, int height) { return (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0); }

Bytes MakeBmpHeader(std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::uint32_t compression)
{
    Bytes out(54, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<std::uint32_t>(width));
    // A negative height, which marks a top-down picture, keeps its bit pattern through the cast.
    Put32(out, 22, static_cast<std::uint32_t>(height));
    Put16(out, 26, 1);
    Put16(out, 28, bitCount);
    Put32(out, 30, compression);
    Finish(out, 54);
    return out;
}

Bytes MakeQuadrantBmp(int width, int height, BmpLayout layout)
{
    const bool topDown = layout == BmpLayout::Rgb32TopDown;
    const std::uint16_t bits = layout == BmpLayout::Rgb24BottomUp ? 24 : layout == BmpLayout::Rgb32TopDown ? 32 : 8;
    Bytes out = MakeBmpHeader(width, topDown ? -height : height, bits, layout == BmpLayout::Rle8BottomUp ? 1 : 0);
    if (layout == BmpLayout::Rle8BottomUp) {
        Put32(out, 46, 4); // colours used
        for (const QColor& c : kQuadrantColors)
            PutBgr(out, c, true);
    }
    const std::size_t pixelOffset = out.size();
    for (int row = 0; row < height; ++row) {
        // Bottom-up files store the lowest row first: at height 6, file row 0 is y = 5.
        const int y = topDown ? row : height - 1 - row;
        if (layout == BmpLayout::Rle8BottomUp) {
            // Runs of at most 255 pixels of one index, then end of line.
            int x = 0;
            while (x < width) {
                const int index = QuadrantAt(x, y, width, height);
                int run = 0;
                // A run's length is one byte, hence 255. At width 600, each half of 300 pixels
                // becomes runs of 255 and 45.
                while (x + run < width && run < 255 && QuadrantAt(x + run, y, width, height) == index)
                    ++run;
                out.push_back(static_cast<std::uint8_t>(run));
                out.push_back(static_cast<std::uint8_t>(index));
                x += run;
            }
            out.push_back(0);
            out.push_back(0);
            continue;
        }
        const std::size_t start = out.size();
        for (int x = 0; x < width; ++x)
            PutBgr(out, kQuadrantColors[QuadrantAt(x, y, width, height)], bits == 32);
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 and get one zero.
        while ((out.size() - start) % 4)
            out.push_back(0);
    }
    if (layout == BmpLayout::Rle8BottomUp) {
        // The pair 0, 1 marks the end of the bitmap in RLE8.
        out.push_back(0);
        out.push_back(1);
    }
    Finish(out, pixelOffset);
    return out;
}

Bytes MakeSolidBmp(int width, int height, const QColor& color)
{
    Bytes out = MakeBmpHeader(width, height, 24, 0);
    const std::size_t pixelOffset = out.size();
    for (int row = 0; row < height; ++row) {
        const std::size_t start = out.size();
        for (int x = 0; x < width; ++x)
            PutBgr(out, color, false);
        while ((out.size() - start) % 4)
            out.push_back(0);
    }
    Finish(out, pixelOffset);
    return out;
}

void WriteFile(const QString& path, const Bytes& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

CString Wide(const QString& path) { return CString::FromUtf8(path.toStdString()); }
