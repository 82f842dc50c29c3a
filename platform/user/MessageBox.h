// The application's message box: modal, captioned with the application's
// name, shown while the layer's message loop runs.
#pragma once

#include "WinUser.h"

// Returns the id of the button that closed the box (IDOK for an OK box).
// After the main window has closed it returns IDOK without showing anything.
// A program that runs without windows has its boxes written instead (below).
int AfxMessageBox(const WCHAR* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// Windows has no such thing; here a program that runs without a window
// system (no Qt application exists) gets its message boxes as text: the
// writer it set receives each one and returns the answer. Without a writer
// the text goes to standard error and the answer is IDOK.
using AFX_MESSAGEBOX_WRITER = int (*)(const WCHAR* lpszText, UINT nType);
void AfxSetMessageBoxWriter(AFX_MESSAGEBOX_WRITER pfnWriter);
