/*
 * Connects Qt to the handle layer: binding resets the context's state before registering it, so no
 * brush or colour from an earlier use carries over.
 */
#include "GdiQt.h"

#include "CDCState.h"

BOOL BindPainter(CDC& dc, QPainter* painter, QSize size)
{
    if (dc.m_hDC || !painter || !painter->isActive())
        return FALSE;
    CDCState& state = CDCAccess::State(dc);
    state = CDCState{};
    state.painter = painter;
    state.size = size;
    dc.m_hDC = GdiAddDC(&dc);
    return TRUE;
}

QPainter* BoundPainter(CDC& dc) { return CDCAccess::State(dc).painter; }

QImage BitmapImage(HBITMAP hBitmap)
{
    const auto bitmap = GdiFindBitmap(hBitmap);
    return bitmap ? bitmap->Snapshot() : QImage();
}
