// One file of a manifest.
#pragma once

#include "CString.h"

class CDItem {
public:
    CDItem(CString strName, CString strRemotePath, CString strLocalPath);

    CString m_strName;
    CString m_strRemotePath;
    CString m_strLocalPath;
    // The SHA-256 the file must have, 64 hex digits; empty when the entry names none.
    CString m_strSha256;
};
