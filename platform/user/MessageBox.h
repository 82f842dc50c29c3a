// The application's message box: modal, captioned with the application's
// name, shown while the layer's message loop runs.
#pragma once

#include "WinUser.h"

// Returns the id of the button that closed the box (IDOK for an OK box).
// After the main window has closed it returns IDOK without showing anything.
int AfxMessageBox(const WCHAR* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
