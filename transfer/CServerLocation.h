// Where every file of the system lives: scheme, host and base path, and the
// composition of a file's address from a relative name.
#pragma once

#include "CString.h"

class CServerLocation {
public:
    CServerLocation();

    void SetHost(CString strHost);
    void SetScheme(CString strScheme);
    void SetBasePath(CString strBasePath);

    // Scheme, host, base path and name written one after another: no slash
    // added or removed, nothing escaped.
    CString BuildUrl(CString strRelativeName) const;

    CString m_strHost;
    CString m_strScheme;
    CString m_strBasePath;
};
