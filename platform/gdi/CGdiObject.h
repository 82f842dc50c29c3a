// Owning wrappers of GDI handles: a wrapper deletes what it holds when it is
// destroyed, unless the handle was taken back with Detach.
#pragma once

#include "GdiObjects.h"

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }

    // FALSE when h is null or the wrapper already holds a handle.
    BOOL Attach(HGDIOBJ h);
    HGDIOBJ Detach();
    // Deletes the held object; FALSE when nothing is held.
    BOOL DeleteObject();

    HGDIOBJ m_hObject = nullptr;
};

class CBitmap : public CGdiObject {
public:
    CBitmap() = default;

    // Also FALSE when h is no bitmap.
    BOOL Attach(HBITMAP h);
    // GetObjectW of the held bitmap: bytes written, 0 when none is held.
    int GetBitmap(BITMAP* pBitMap) const;
    // HBITMAP is the same handle type as HGDIOBJ here, so the base's
    // conversion serves as operator HBITMAP.
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color);

    // FALSE when the wrapper already holds a handle.
    BOOL CreateSolidBrush(COLORREF color);
};
