// A server written "[http://|https://]HOST[:PORT]", the form the build
// setting, the BREVANT_SERVER variable and the command line share. The base
// path is not part of it: every address still goes below the same folder.
#pragma once

#include "CString.h"

struct CServerAddress {
    CString m_strScheme; // "http://" or "https://"
    CString m_strHost;   // "host", "host:port", "[v6]" or "[v6]:port"
};

// FALSE for anything but that form: no user, path, query or fragment, a
// non-empty host of name characters or a bracketed IPv6 address, a port of
// 1 to 65535. The scheme is case-insensitive and defaults to http; one
// trailing '/' is accepted, since it names the same server.
BOOL ParseServerAddress(const CString& strText, CServerAddress& address);
