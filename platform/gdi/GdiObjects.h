// GDI objects (bitmaps, brushes) are handles into one thread-safe table of the
// layer. A handle is never reused, so a stale one is simply unknown.
#pragma once

#include "WinTypes.h"

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
using PBITMAP = BITMAP*;
using LPBITMAP = BITMAP*;

// Describes a bitmap into pv (a BITMAP); returns the bytes written, or 0 for a
// null or unknown handle, a handle that is no bitmap, or a too small buffer.
// With pv null it returns the size it needs.
int GetObjectW(HGDIOBJ h, int cbBuffer, LPVOID pv);

// FALSE for a null or unknown handle. Stock objects are never deleted but
// deleting them is harmless (TRUE).
BOOL DeleteObject(HGDIOBJ h);

HBRUSH CreateSolidBrush(COLORREF color);

inline constexpr int WHITE_BRUSH = 0;
// The table's permanent objects; only WHITE_BRUSH exists.
HGDIOBJ GetStockObject(int index);
