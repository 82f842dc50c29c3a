/*
 * Decodes Windows bitmaps from memory or a file descriptor into opaque images; a null image means
 * refusal or failure. Both entry points wrap their source as a QIODevice and hand it to
 * DecodeDevice. That checks the headers first, then the completeness of the pixel data, by
 * arithmetic for plain rows and with RleScanner for compressed ones, and only then lets Qt decode
 * from the start. The decoded size must match the header before Opaque drops the alpha.
 */
#include "BmpDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <sys/stat.h>

namespace bmp {
namespace {

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;
constexpr std::size_t kFileHeader = 14;

class Bytes {
public:
    Bytes(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    // Compares by subtraction, so a huge count cannot wrap the sum; the first test keeps the
    // difference from wrapping. The readers below check nothing themselves, so Has must cover
    // their bytes first.
    bool Has(std::size_t offset, std::size_t count) const { return offset <= m_size && count <= m_size - offset; }
    std::uint32_t U16(std::size_t at) const { return m_data[at] | (m_data[at + 1] << 8); }
    std::uint32_t U32(std::size_t at) const
    {
        return static_cast<std::uint32_t>(m_data[at]) | (static_cast<std::uint32_t>(m_data[at + 1]) << 8) |
               (static_cast<std::uint32_t>(m_data[at + 2]) << 16) | (static_cast<std::uint32_t>(m_data[at + 3]) << 24);
    }
    std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }

private:
    const unsigned char* m_data;
    std::size_t m_size;
};

struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0; // rows, whichever way they run
    bool topDown = false;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = kRgb;
    std::uint64_t pixelOffset = 0;
};

bool KnownInfoSize(std::uint32_t size)
{
    switch (size) {
    case 12: case 40: case 52: case 56: case 108: case 124:
        return true;
    default:
        return false;
    }
}

bool ReadHeader(const Bytes& in, std::size_t size, Header& h)
{
    // Needs 18 bytes: the file header and the info header's own size field, read at offset 14
    // below.
    if (!in.Has(0, kFileHeader + 4) || in.U16(0) != ('B' | ('M' << 8)))
        return false;
    h.pixelOffset = in.U32(10);
    const std::uint32_t infoSize = in.U32(14);
    if (!KnownInfoSize(infoSize) || !in.Has(kFileHeader, infoSize))
        return false;

    std::uint32_t planes = 0;
    std::uint32_t colorsUsed = 0;
    std::uint64_t paletteEntry = 4;
    // The 12-byte header has unsigned 16-bit sides, 3-byte palette entries and no compression
    // field, so the defaults stand: bottom-up and uncompressed.
    if (infoSize == 12) {
        h.width = in.U16(18);
        h.height = in.U16(20);
        planes = in.U16(22);
        h.bitCount = in.U16(24);
        paletteEntry = 3;
    } else {
        h.width = in.I32(18);
        // Widened to 64 bits before the negation, because -2147483648 has no positive counterpart
        // in 32.
        const std::int64_t height = in.I32(22);
        h.topDown = height < 0;
        h.height = h.topDown ? -height : height;
        planes = in.U16(26);
        h.bitCount = in.U16(28);
        h.compression = in.U32(30);
        colorsUsed = in.U32(46);
    }

    if (planes != 1 || h.width <= 0 || h.height <= 0 || h.width > kMaxSide || h.height > kMaxSide ||
        h.width * h.height > kMaxPixels)
        return false;
    switch (h.bitCount) {
    case 1: case 4: case 8: case 24:
        break;
    case 16: case 32:
        if (infoSize == 12)
            return false;
        break;
    default:
        return false;
    }
    switch (h.compression) {
    case kRgb:
        break;
    case kRle8:
        if (h.bitCount != 8 || h.topDown)
            return false;
        break;
    case kRle4:
        if (h.bitCount != 4 || h.topDown)
            return false;
        break;
    case kBitfields:
        if (h.bitCount != 16 && h.bitCount != 32)
            return false;
        break;
    default: // embedded JPEG or PNG among them: not a Windows bitmap's own pixels
        return false;
    }

    // After a 40-byte header the three colour masks follow as 12 extra bytes; the longer headers
    // contain them.
    std::uint64_t tables = (h.compression == kBitfields && infoSize == 40) ? 12 : 0;
    if (h.bitCount <= 8) {
        const std::uint32_t maxColors = 1u << h.bitCount;
        if (colorsUsed > maxColors)
            return false;
        // Zero colours used means a full palette: 8 bits with a 40-byte header take 256 * 4 = 1024
        // bytes, so the pixels start at 14 + 40 + 1024 = 1078 at the earliest.
        tables += (colorsUsed ? colorsUsed : maxColors) * paletteEntry;
    }
    // The upper bound also keeps size - pixelOffset in DecodeDevice from wrapping.
    return h.pixelOffset >= kFileHeader + infoSize + tables && h.pixelOffset <= size;
}

// Follows an RLE stream piece by piece; it is complete once its
// end-of-bitmap mark arrives before the file ends.
class RleScanner {
public:
    explicit RleScanner(bool rle4) : m_rle4(rle4) {}

    bool Complete() const { return m_complete; }

    // All progress lives in the members, so a piece may end between the two bytes of a pair or
    // inside skipped data, and the next call carries on from there. Bytes after the end mark are
    // ignored.
    void Feed(const unsigned char* p, std::size_t n)
    {
        std::size_t i = 0;
        while (i < n && !m_complete) {
            if (m_skip > 0) {
                const std::size_t run = m_skip < n - i ? static_cast<std::size_t>(m_skip) : n - i;
                m_skip -= run;
                i += run;
                continue;
            }
            if (!m_havePair) {
                m_count = p[i++];
                m_havePair = true;
                continue;
            }
            const unsigned code = p[i++];
            m_havePair = false;
            // A nonzero count is a run whose colour was just read, and 0 0 ends a row; neither has
            // further bytes to skip.
            if (m_count != 0 || code == 0)
                continue;
            if (code == 1) {
                m_complete = true;
                continue;
            }
            // 0 2 is followed by two offset bytes. A larger code counts literal pixels, stored in
            // an even number of bytes: code 5 skips 6 bytes in RLE8, and in RLE4 3 bytes rounded
            // up to 4.
            std::uint64_t skip = code == 2 ? 2 : (m_rle4 ? (code + 1) / 2 : code);
            if (code != 2)
                skip = (skip + 1) & ~std::uint64_t{1};
            m_skip = skip;
        }
    }

private:
    bool m_rle4;
    bool m_complete = false;
    bool m_havePair = false;
    unsigned m_count = 0;
    std::uint64_t m_skip = 0;
};

QImage Opaque(QImage image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    // Windows copies bitmaps without regard to alpha; keep the colours as
    // stored instead of letting a conversion blend them against black.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    // Relabels the same bytes without converting them; the loop has already set the alpha to 255.
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

} // namespace

namespace {

// The headers and the pixels' completeness from the device, then Qt's own
// reader from its start; the device is read in pieces, never held whole.
QImage DecodeDevice(QIODevice& device, std::uint64_t size)
{
    if (size > static_cast<std::uint64_t>(kMaxFileBytes))
        return {};
    // Enough for the largest header and palette.
    const QByteArray head = device.read(4096);
    const Bytes in(reinterpret_cast<const unsigned char*>(head.constData()), static_cast<std::size_t>(head.size()));
    Header h;
    // Passes the size of the whole source, not of head, since the pixel offset usually points
    // beyond what was read here or must at least lie within the file.
    if (!ReadHeader(in, static_cast<std::size_t>(size), h))
        return {};

    if (h.compression == kRle8 || h.compression == kRle4) {
        RleScanner scanner(h.compression == kRle4);
        if (!device.seek(static_cast<qint64>(h.pixelOffset)))
            return {};
        char piece[64 * 1024];
        for (qint64 n; !scanner.Complete() && (n = device.read(piece, sizeof piece)) > 0;)
            scanner.Feed(reinterpret_cast<const unsigned char*>(piece), static_cast<std::size_t>(n));
        if (!scanner.Complete())
            return {};
    } else {
        // Rows are padded to four bytes: 3 pixels of 24 bits make 72 bits, (72 + 31) / 32 = 3
        // words, so 12 bytes.
        const std::uint64_t stride = ((static_cast<std::uint64_t>(h.width) * h.bitCount + 31) / 32) * 4;
        if (stride * static_cast<std::uint64_t>(h.height) > size - h.pixelOffset)
            return {};
    }
    // The reads above moved the position, and Qt's reader needs the file header again.
    if (!device.seek(0))
        return {};

    // Qt's own cap (128 MiB by default) would refuse pictures within the
    // limits above; those limits are the ones that hold.
    static const bool capped = [] {
        // The limit is in MiB and holds for the whole process, so setting it once is enough; the +
        // 1 makes up for the division rounding down.
        QImageReader::setAllocationLimit(static_cast<int>(kMaxPixels * 4 / (1024 * 1024)) + 1);
        return true;
    }();
    (void)capped;
    QImageReader reader(&device, "bmp");
    // Keeps Qt to the bmp handler named above instead of choosing one by content.
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull() || image.width() != h.width || image.height() != h.height)
        return {};
    return Opaque(std::move(image));
}

} // namespace

QImage Decode(const unsigned char* data, std::size_t size)
{
    if (!data)
        return {};
    // Wraps the caller's bytes without copying, so they must stay valid until the call returns.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return DecodeDevice(buffer, size);
}

QImage DecodeFile(int fd)
{
    struct stat st {};
    // The size from fstat is what the header is checked against, and decoding has to seek, so
    // pipes and devices are turned away.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return {};
    QFile file;
    // The descriptor remains the caller's to close; destroying file leaves it open.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    return DecodeDevice(file, static_cast<std::uint64_t>(st.st_size));
}

} // namespace bmp
