// brevant-site manifest: a manifest of every file below a folder, in the
// format the client reads, written to standard output only when every name
// can be written; refusals go to standard error.
#pragma once

#include "CString.h"

// Exit status: 0 written, 1 refused (nothing written), 2 FOLDER is no folder.
int RunManifestCommand(const CString& strFolder, BOOL bRemoteGiven, const CString& strRemote);

// Why a file or folder name cannot stand in a manifest line; empty when it can.
CString WhyNameIsRefused(const CString& strName);
