// Layer-internal: the one table behind every GDI handle and HDC. Bitmaps are
// shared with the DCs that select them, so deleting a handle never pulls the
// pixels from under a DC that is still drawing.
#pragma once

#include "WinTypes.h"

#include <QImage>

#include <memory>
#include <mutex>
#include <optional>

class CDC;

// The pixels of one bitmap; its lock guards the QImage object, whose buffer is
// copy-on-write, so a copy taken under the lock stays valid after it.
struct GdiBitmap {
    std::mutex lock;
    QImage image;

    QImage Snapshot()
    {
        std::lock_guard guard(lock);
        return image;
    }
};

HBITMAP GdiAddBitmap(QImage image);
HBRUSH GdiAddBrush(COLORREF color, bool stock = false);
// Null for an unknown handle or one of another kind.
std::shared_ptr<GdiBitmap> GdiFindBitmap(HGDIOBJ h);
std::optional<COLORREF> GdiFindBrush(HGDIOBJ h);
bool GdiRemoveObject(HGDIOBJ h);

HDC GdiAddDC(CDC* dc);
CDC* GdiFindDC(HDC h);
void GdiRemoveDC(HDC h);
