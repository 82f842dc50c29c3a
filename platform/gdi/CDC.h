// A device context: draws on a window while it paints (made by the window
// part of the layer) or, as a memory DC, on the bitmap selected into it.
// Its HDC is known to CDC::FromHandle for as long as the DC lives.
#pragma once

#include "CGdiObject.h"

#include <memory>

inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD PATCOPY = 0x00F00021;

struct CDCState;

class CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // The live DC with that handle, or null. Windows makes a temporary
    // wrapper for an unknown handle; here every DC is a CDC, so none is needed.
    static CDC* FromHandle(HDC hDC);

    // A memory DC with no bitmap yet. Windows selects a 1 x 1 monochrome
    // bitmap into a new memory DC; here nothing, so drawing on it fails
    // until a bitmap is selected. FALSE when this DC already exists.
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();

    // Returns the brush selected before: the caller's wrapper, or the stock
    // white brush of a fresh DC. Null (and nothing changes) for a null brush.
    CBrush* SelectObject(CBrush* pBrush);
    // Memory DCs only: the bitmap becomes the surface drawn on. Returns the
    // wrapper selected before, or null when there was none or this fails.
    CBitmap* SelectObject(CBitmap* pBitmap);

    COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const;
    // Black in a fresh DC. A control's text takes it when its parent's
    // WM_CTLCOLOR handler sets it.
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const;

    // PATCOPY only: fills with the selected brush. A negative width or
    // height extends to the left or top, as on Windows.
    BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop);
    // The background colour becomes color and the rectangle is filled with it.
    void FillSolidRect(LPCRECT lpRect, COLORREF color);
    // SRCCOPY only: the source rectangle of pSrcDC's selected bitmap, scaled
    // without smoothing onto the destination rectangle. FALSE when the
    // source has no bitmap or a size is not positive; Windows mirrors on
    // negative sizes, here nothing asks for it.
    BOOL StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                    int nSrcHeight, DWORD dwRop);
    // The layer loads no icons, so a null or any other icon draws nothing: FALSE.
    BOOL DrawIcon(int x, int y, HICON hIcon);

    HDC m_hDC = nullptr;

private:
    friend struct CDCAccess;
    std::unique_ptr<CDCState> m_pState;
};
