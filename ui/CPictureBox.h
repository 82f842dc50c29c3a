// The static control that shows the product picture, stretched over its
// whole area on white.
#pragma once

#include "CGdiObject.h"
#include "CStatic.h"
#include "CString.h"
#include "GdiObjects.h"

#include <mutex>

class CDC;

class CPictureBox : public CStatic {
    DECLARE_DYNAMIC(CPictureBox)

public:
    CPictureBox();
    ~CPictureBox() override;

    // Called on the catalogue thread while the dialog thread may paint.
    void SetImage(CString strImagePath);
    BOOL HasImage();

protected:
    void OnPaint();
    void DrawImage(CDC* pDC);

    CString m_strImagePath;
    CBitmap m_bitmap;
    BITMAP m_bmInfo;

    DECLARE_MESSAGE_MAP()

private:
    // Painting and SetImage never overlap.
    std::mutex m_lock;
};
