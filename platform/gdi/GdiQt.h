// Layer-internal glue for the window part of the layer (Qt allowed here, not
// in the application): a CDC that paints through a QPainter, and the pixels
// behind an HBITMAP.
//
// A paint DC for a window derives from CDC and, in its constructor, binds the
// window's QPainter:
//     CPaintDC::CPaintDC(CWnd* w) { ...; BindPainter(*this, &m_painter, size); }
// The painter must stay active until the DC is deleted (DeleteDC or its
// destructor); the DC never ends or deletes it.
#pragma once

#include "CDC.h"

#include <QImage>
#include <QPainter>
#include <QSize>

// Gives dc an HDC drawing through painter on a surface of size pixels. FALSE
// when dc already is a DC or painter is null or not active.
BOOL BindPainter(CDC& dc, QPainter* painter, QSize size);

// The painter the DC draws through (null for a memory DC or no DC).
QPainter* BoundPainter(CDC& dc);

class CQtPainterDC : public CDC {
public:
    CQtPainterDC(QPainter* painter, QSize size) { BindPainter(*this, painter, size); }
};

// A copy of the bitmap's pixels (RGB32, shared copy-on-write); null for a
// null or unknown handle.
QImage BitmapImage(HBITMAP hBitmap);
