// The download job of one button, run without a window and without a
// display: the catalogue, the first product, its manifest and every file,
// through the same commands and job code the dialog uses. Progress goes to
// standard output, "Download complete" too; every other message box text
// goes to standard error.
#pragma once

#include "CString.h"

// Exit statuses of the window-less mode.
inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The folder must exist and be writable: checked before anything is fetched.
// kExitFailed also when a signal ended the download early.
int RunConsoleDownload(BOOL bCDManifest, const CString& strFolder);
