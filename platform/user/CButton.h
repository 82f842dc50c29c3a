// A push button; it tells its parent WM_COMMAND / BN_CLICKED when clicked.
#pragma once

#include "CWnd.h"

class CButton : public CWnd {};
