/*
 * Draws filled rectangles and scaled bitmaps for a device context whose state sits in a CDCState.
 * PatBlt, FillSolidRect and StretchBlt check the handle and their arguments, then pass a lambda to
 * Paint, which picks the surface: a bound window painter first, otherwise the selected bitmap.
 * Selecting and drawing work only while m_hDC is set, so a context must first be created or bound,
 * and DeleteDC returns it to a blank state from which it can be created again.
 */
#include "CDC.h"

#include "CDCState.h"

#include <utility>

namespace {

QColor ToQColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

// Attach succeeds on the first call only, and the static wrapper then keeps the handle. Its
// destructor asks for the stock object to be deleted, which leaves the table entry in place.
CBrush* StockWhiteBrush()
{
    static CBrush brush;
    static const bool attached = brush.Attach(GetStockObject(WHITE_BRUSH));
    (void)attached;
    return &brush;
}

// The rectangle between two corners given in either order.
QRect Normalised(int left, int top, int right, int bottom)
{
    // With x = 10 and nWidth = -4, PatBlt passes left 10 and right 6; the swap gives a rectangle
    // starting at 6 that is 4 wide.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    return QRect(left, top, right - left, bottom - top);
}

// Runs draw with a painter on the DC's surface, leaving the painter of a
// window as it was; false when the DC has nothing to draw on.
template <class Draw>
bool Paint(CDCState& state, Draw draw)
{
    if (state.painter) {
        state.painter->save();
        // Source mode makes the drawn pixels replace what is there instead of blending with it;
        // restore() then gives the window's painter its former mode back.
        state.painter->setCompositionMode(QPainter::CompositionMode_Source);
        draw(*state.painter);
        state.painter->restore();
        return true;
    }
    if (state.bitmap) {
        // Held for the whole draw, so the callback must not call Snapshot() on this bitmap: the
        // mutex is not recursive. The painter is declared after the guard and therefore ends
        // before the lock is released.
        std::lock_guard guard(state.bitmap->lock);
        QPainter painter(&state.bitmap->image);
        if (!painter.isActive())
            return false;
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        draw(painter);
        return true;
    }
    return false;
}

} // namespace

CDC::CDC() : m_pState(std::make_unique<CDCState>()) {}

CDC::~CDC() { DeleteDC(); }

CDC* CDC::FromHandle(HDC hDC) { return GdiFindDC(hDC); }

BOOL CDC::CreateCompatibleDC(CDC*)
{
    if (m_hDC)
        return FALSE;
    *m_pState = CDCState{};
    m_pState->memory = true;
    m_hDC = GdiAddDC(this);
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    // The handle leaves the table first, so FromHandle no longer finds a context that is being
    // cleared. Resetting the state then drops its share of the selected bitmap.
    GdiRemoveDC(m_hDC);
    m_hDC = nullptr;
    *m_pState = CDCState{};
    return TRUE;
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    if (!m_hDC || !pBrush || !GdiFindBrush(pBrush->m_hObject))
        return nullptr;
    CBrush* previous = m_pState->pBrush ? m_pState->pBrush : StockWhiteBrush();
    // The wrapper pointer is not owned and is handed back by the next selection, so the wrapper
    // must outlive it. Filling uses only the handle copied below; once that brush is deleted,
    // PatBlt returns FALSE.
    m_pState->pBrush = pBrush;
    m_pState->hBrush = pBrush->m_hObject;
    return previous;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    if (!m_hDC || !m_pState->memory || !pBitmap)
        return nullptr;
    auto bitmap = GdiFindBitmap(pBitmap->m_hObject);
    if (!bitmap)
        return nullptr;
    CBitmap* previous = m_pState->pBitmap;
    // Taking a share keeps the pixels alive while selected, even if the bitmap's handle is deleted
    // meanwhile.
    m_pState->bitmap = std::move(bitmap);
    m_pState->pBitmap = pBitmap;
    return previous;
}

COLORREF CDC::SetBkColor(COLORREF color) { return std::exchange(m_pState->bkColor, color); }

COLORREF CDC::GetBkColor() const { return m_pState->bkColor; }

COLORREF CDC::SetTextColor(COLORREF color) { return std::exchange(m_pState->textColor, color); }

COLORREF CDC::GetTextColor() const { return m_pState->textColor; }

BOOL CDC::PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop)
{
    // Windows knows many raster operations; nothing here uses another.
    if (!m_hDC || dwRop != PATCOPY)
        return FALSE;
    const auto color = GdiFindBrush(m_pState->hBrush ? m_pState->hBrush : StockWhiteBrush()->m_hObject);
    if (!color)
        return FALSE;
    const QRect rect = Normalised(x, y, x + nWidth, y + nHeight);
    return Paint(*m_pState, [&](QPainter& p) { p.fillRect(rect, ToQColor(*color)); }) ? TRUE : FALSE;
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF color)
{
    // Runs ahead of the checks, so the background colour changes even when nothing can be drawn.
    SetBkColor(color);
    if (!m_hDC || !lpRect)
        return;
    const QRect rect = Normalised(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    Paint(*m_pState, [&](QPainter& p) { p.fillRect(rect, ToQColor(color)); });
}

BOOL CDC::StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                     int nSrcHeight, DWORD dwRop)
{
    if (!m_hDC || dwRop != SRCCOPY || !pSrcDC || !pSrcDC->m_hDC || !pSrcDC->m_pState->bitmap || nWidth <= 0 ||
        nHeight <= 0 || nSrcWidth <= 0 || nSrcHeight <= 0)
        return FALSE;
    // A snapshot, taken before the target is locked: the source may be the
    // very bitmap being drawn on.
    const QImage source = pSrcDC->m_pState->bitmap->Snapshot();
    const QRectF target(x, y, nWidth, nHeight);
    const QRectF from(xSrc, ySrc, nSrcWidth, nSrcHeight);
    return Paint(*m_pState,
                 [&](QPainter& p) {
                     // Windows' default stretch mode drops or repeats pixels; no smoothing.
                     p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                     p.drawImage(target, source, from);
                 })
               ? TRUE
               : FALSE;
}

BOOL CDC::DrawIcon(int, int, HICON) { return FALSE; }
