// A static control: text, or a frame.
#pragma once

#include "CWnd.h"

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
};
