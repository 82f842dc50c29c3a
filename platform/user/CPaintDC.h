// The device context of a window's paint handler: it draws on the window
// while the layer paints it, and on nothing outside that.
#pragma once

#include "CDC.h"

class CWnd;

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

    HWND m_hWnd;
};
