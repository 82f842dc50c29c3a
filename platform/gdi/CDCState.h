// Layer-internal: what a CDC draws on and what is selected into it.
#pragma once

#include "CDC.h"
#include "GdiTable.h"

#include <QPainter>
#include <QSize>

#include <memory>

struct CDCState {
    // Window painting: the painter is the window part's, alive while bound.
    QPainter* painter = nullptr;
    QSize size;
    // Memory DC: draws on the selected bitmap, when there is one.
    bool memory = false;
    std::shared_ptr<GdiBitmap> bitmap;
    CBitmap* pBitmap = nullptr;
    // Null means the stock white brush of a fresh DC.
    CBrush* pBrush = nullptr;
    HBRUSH hBrush = nullptr;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
};

struct CDCAccess {
    static CDCState& State(CDC& dc) { return *dc.m_pState; }
};
