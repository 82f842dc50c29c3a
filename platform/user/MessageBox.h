// The application's message box: modal, captioned with the application's
// name, shown while the layer's message loop runs.
#pragma once

#include "WinUser.h"

#include <exception>

// Returns the id of the button that closed the box (IDOK for an OK box).
// After the main window has closed it returns IDOK without showing anything.
// A program that runs without windows has its boxes written instead (below).
int AfxMessageBox(const WCHAR* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// The framework reports a caught exception with CException::ReportError;
// here exceptions are thrown by value and std::bad_alloc is one of them, so
// one function tells any exception in the application's box: the file that
// could not be read, "Out of memory." or "An unexpected error occurred."
int AfxReportException(const std::exception& e, UINT nType = MB_OK | MB_ICONEXCLAMATION);

// Windows has no such thing; here a program that runs without a window
// system (no Qt application exists) gets its message boxes as text: the
// writer it set receives each one and returns the answer. Without a writer
// the text goes to standard error and the answer is IDOK.
using AFX_MESSAGEBOX_WRITER = int (*)(const WCHAR* lpszText, UINT nType);
void AfxSetMessageBoxWriter(AFX_MESSAGEBOX_WRITER pfnWriter);
