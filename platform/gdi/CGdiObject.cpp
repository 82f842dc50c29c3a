/*
 * Moves handles in and out of the owning wrappers, leaving the objects themselves to the global
 * GDI functions; an occupied wrapper refuses a second handle, so the first is not lost.
 */
#include "CGdiObject.h"

#include "GdiTable.h"

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ h)
{
    if (!h || m_hObject)
        return FALSE;
    m_hObject = h;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detach empties the wrapper before the deletion, so the destructor cannot delete the same
    // handle again.
    return ::DeleteObject(Detach());
}

BOOL CBitmap::Attach(HBITMAP h)
{
    if (!GdiFindBitmap(h))
        return FALSE;
    return CGdiObject::Attach(h);
}

int CBitmap::GetBitmap(BITMAP* pBitMap) const
{
    return ::GetObjectW(m_hObject, static_cast<int>(sizeof(BITMAP)), pBitMap);
}

CBrush::CBrush(COLORREF color) { CreateSolidBrush(color); }

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    if (m_hObject)
        return FALSE;
    m_hObject = ::CreateSolidBrush(color);
    return m_hObject ? TRUE : FALSE;
}
