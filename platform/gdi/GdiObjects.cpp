#include "GdiObjects.h"

#include "GdiTable.h"

int GetObjectW(HGDIOBJ h, int cbBuffer, LPVOID pv)
{
    const auto bitmap = GdiFindBitmap(h);
    if (!bitmap)
        return 0;
    constexpr int kSize = static_cast<int>(sizeof(BITMAP));
    if (!pv)
        return kSize;
    if (cbBuffer < kSize)
        return 0;
    const QImage image = bitmap->Snapshot();
    BITMAP info{};
    info.bmType = 0;
    info.bmWidth = image.width();
    info.bmHeight = image.height();
    // Windows describes a DIB section at the file's bit depth and gives its
    // bits; here the pixels are always held as 32-bit and stay private,
    // because the image is shared copy-on-write and nothing reads them.
    info.bmWidthBytes = static_cast<LONG>(image.bytesPerLine());
    info.bmPlanes = 1;
    info.bmBitsPixel = 32;
    info.bmBits = nullptr;
    *static_cast<BITMAP*>(pv) = info;
    return kSize;
}

BOOL DeleteObject(HGDIOBJ h) { return GdiRemoveObject(h) ? TRUE : FALSE; }

HBRUSH CreateSolidBrush(COLORREF color) { return GdiAddBrush(color); }

HGDIOBJ GetStockObject(int index)
{
    static const HBRUSH white = GdiAddBrush(RGB(255, 255, 255), true);
    return index == WHITE_BRUSH ? white : nullptr;
}
