// Where files go on the local side: the user's temporary folder, the
// destination folder the user picks, and the sub-folders of a manifest entry.
#pragma once

#include "CString.h"

#include <string>
#include <unordered_set>

// The temporary folder, ending with its separator; callers append a file
// name directly. When the platform cannot supply one, a folder below a
// device, in which nothing can ever be created: every transfer into it then
// fails instead of writing into the working directory.
CString GetTempFolder();

// The full path of the folder the user chose, or the empty string when none
// was chosen.
CString BrowseForFolder();

// The folder as the user named it, made absolute: joined to the working
// directory and normalised on paper (GetFullPathNameW), so that a link in it
// is followed once, where the job's root is opened. Empty for an empty name.
CString MakeFolderAbsolute(const CString& strFolder);

// Creates, below the existing folder strBase, every missing folder that
// strRelative names before its last '\'-separated segment (the file name).
// The walk ends at the first level that cannot be made, with its Win32
// error (ERROR_SUCCESS otherwise); the file written there then fails too,
// and this says why when that file can only say a folder is missing.
DWORD CreateDirectoryTree(CString strBase, CString strRelative);

// The folders one job has made sure of: a manifest of many files in few
// folders walks each folder once, not once per file. A folder removed by
// someone else during the job is not made again; its next file fails.
class CJobFolders {
public:
    explicit CJobFolders(CString strBase);

    // CreateDirectoryTree(strBase, strRelative), unless this job has already
    // done so for a path with the same folders; ERROR_SUCCESS then.
    DWORD CreateFor(const CString& strRelative);

private:
    CString m_strBase;
    std::unordered_set<std::u16string> m_known;
};
