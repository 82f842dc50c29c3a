/*
 * Loads a picture from a file and paints it scaled to the control. The path, bitmap and its
 * dimensions are shared between the thread that sets the image and the one that paints, and change
 * together under one lock. Setting an image only invalidates the window; the drawing follows in
 * OnPaint.
 */
#include "CPictureBox.h"

#include "CDC.h"
#include "CPaintDC.h"
#include "CWinApp.h"
#include "LoadImage.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CPictureBox, CStatic)

BEGIN_MESSAGE_MAP(CPictureBox, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CPictureBox::CPictureBox()
{
    std::memset(&m_bmInfo, 0, sizeof(m_bmInfo));
}

CPictureBox::~CPictureBox()
{
    std::lock_guard lock(m_lock);
    m_bitmap.DeleteObject();
}

void CPictureBox::SetImage(CString strImagePath)
{
    // Loaded before the lock is taken, so a slow file never holds up painting.
    const HBITMAP hBitmap = static_cast<HBITMAP>(LoadImageW(AfxGetInstanceHandle(), strImagePath, IMAGE_BITMAP, 0, 0,
                                                            LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    {
        std::lock_guard lock(m_lock);
        m_strImagePath = strImagePath;
        if (hBitmap) {
            // The old bitmap must go before Attach, which takes over the new handle; the box then
            // owns it and deletes it later.
            m_bitmap.DeleteObject();
            m_bitmap.Attach(hBitmap);
        }
        GetObjectW(m_bitmap.GetSafeHandle(), sizeof(BITMAP), &m_bmInfo);
    }
    InvalidateRect(nullptr, TRUE);
}

BOOL CPictureBox::HasImage()
{
    std::lock_guard lock(m_lock);
    return m_strImagePath.IsEmpty() ? FALSE : TRUE;
}

void CPictureBox::OnPaint()
{
    CPaintDC dc(this);
    RECT rect;
    GetClientRect(&rect);
    // This fill is all that shows until a path has been set.
    dc.FillSolidRect(&rect, RGB(255, 255, 255));
    std::lock_guard lock(m_lock);
    if (!m_strImagePath.IsEmpty())
        DrawImage(&dc);
}

// Runs with m_lock already held by OnPaint. It must not lock again or call HasImage, since
// std::mutex is not recursive.
void CPictureBox::DrawImage(CDC* pDC)
{
    CDC memDC;
    memDC.CreateCompatibleDC(pDC);

    RECT rect;
    GetClientRect(&rect);
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);

    memDC.SelectObject(&m_bitmap);
    // Width and height scale separately: a 200 by 100 picture in a 400 by 400 area is doubled
    // across and quadrupled down.
    pDC->StretchBlt(0, 0, rect.right - rect.left, rect.bottom - rect.top, &memDC, 0, 0, m_bmInfo.bmWidth,
                    m_bmInfo.bmHeight, SRCCOPY);
    memDC.DeleteDC();
}
