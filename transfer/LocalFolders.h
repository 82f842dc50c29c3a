// Where files go on the local side: the user's temporary folder, the
// destination folder the user picks, and the sub-folders of a manifest entry.
#pragma once

#include "CString.h"

// The temporary folder, ending with its separator; callers append a file
// name directly. When the platform cannot supply one, a folder below a
// device, in which nothing can ever be created: every transfer into it then
// fails instead of writing into the working directory.
CString GetTempFolder();

// The full path of the folder the user chose, or the empty string when none
// was chosen.
CString BrowseForFolder();

// Creates, below the existing folder strBase, every missing folder that
// strRelative names before its last '\'-separated segment (the file name).
// Failures are skipped silently; they show up when the file is written.
void CreateDirectoryTree(CString strBase, CString strRelative);
