// The SHA-256 of a file on disk, read in large pieces with a small, constant
// memory, for the manifest's digests and the check of a site's files.
#pragma once

#include "CString.h"
#include "Sha256.h"

#include <string>

// FALSE with the reason (the system's words) when the file cannot be read.
BOOL HashFile(const std::string& strPath, SHA256_DIGEST& digest, CString& strError);

// The same for a file open for reading, from where it stands.
BOOL HashDescriptor(int fd, SHA256_DIGEST& digest, CString& strError);
