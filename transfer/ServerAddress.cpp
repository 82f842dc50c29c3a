/*
 * Parses a server address by peeling off the scheme, one trailing slash and the port, then
 * checking what remains as a host name or bracketed IPv6 address. The result is filled in only
 * after every check has passed, so a refused text leaves the caller's address as it was.
 */
#include "ServerAddress.h"

namespace {

bool IsDigit(WCHAR ch) { return ch >= u'0' && ch <= u'9'; }

bool IsHexDigit(WCHAR ch) { return IsDigit(ch) || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F'); }

bool IsNameChar(WCHAR ch)
{
    return IsDigit(ch) || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch == u'.' || ch == u'-' ||
           ch == u'_';
}

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const CString& strText, const char* pszPrefix)
{
    int i = 0;
    for (; pszPrefix[i]; ++i) {
        if (i >= strText.GetLength())
            return false;
        WCHAR ch = strText[i];
        if (ch >= u'A' && ch <= u'Z')
            ch = static_cast<WCHAR>(ch - u'A' + u'a');
        if (ch != static_cast<WCHAR>(pszPrefix[i]))
            return false;
    }
    return true;
}

bool IsPort(const CString& strPort)
{
    // Five digits keep the sum at 99999 or less, so it cannot overflow before the range check.
    // "00080" passes as 80, while "000080" is too long.
    if (strPort.IsEmpty() || strPort.GetLength() > 5)
        return false;
    long nPort = 0;
    for (int i = 0; i < strPort.GetLength(); ++i) {
        if (!IsDigit(strPort[i]))
            return false;
        nPort = nPort * 10 + (strPort[i] - u'0');
    }
    return nPort >= 1 && nPort <= 65535;
}

bool IsHost(const CString& strHost)
{
    if (strHost.IsEmpty())
        return false;
    if (strHost[0] == u'[') {
        // A bracketed IPv6 address: hex digits, ':' and '.' (an embedded IPv4 tail).
        if (strHost.GetLength() < 4 || strHost[strHost.GetLength() - 1] != u']')
            return false;
        bool bColon = false;
        for (int i = 1; i < strHost.GetLength() - 1; ++i) {
            const WCHAR ch = strHost[i];
            if (!IsHexDigit(ch) && ch != u':' && ch != u'.')
                return false;
            bColon = bColon || ch == u':';
        }
        return bColon;
    }
    for (int i = 0; i < strHost.GetLength(); ++i) {
        if (!IsNameChar(strHost[i]))
            return false;
    }
    return true;
}

} // namespace

BOOL ParseServerAddress(const CString& strText, CServerAddress& address)
{
    CString strRest = strText;
    CString strScheme = u"http://";
    if (StartsWithNoCase(strRest, "https://")) {
        strScheme = u"https://";
        strRest = strRest.Mid(8);
    } else if (StartsWithNoCase(strRest, "http://")) {
        strRest = strRest.Mid(7);
    }
    // Just one slash goes: "host//" becomes "host/", which IsHost then refuses.
    if (!strRest.IsEmpty() && strRest[strRest.GetLength() - 1] == u'/')
        strRest = strRest.Left(strRest.GetLength() - 1);

    // The port follows the last ':' outside the brackets of an IPv6 address.
    CString strHost = strRest;
    const int nBracket = strRest.Find(u']');
    int nColon = -1;
    // Starting at the bracket skips the colons inside it: "[::1]:80" yields port 80, and "[::1]"
    // yields none.
    for (int i = nBracket < 0 ? 0 : nBracket; i < strRest.GetLength(); ++i) {
        if (strRest[i] == u':')
            nColon = i;
    }
    if (nColon >= 0) {
        // In "::1" the first colon is at 0 and the last at 1; the mismatch refuses it.
        if (nBracket < 0 && strRest.Find(u':') != nColon)
            return FALSE; // an IPv6 address without brackets, or two ports
        if (!IsPort(strRest.Mid(nColon + 1)))
            return FALSE;
        strHost = strRest.Left(nColon);
    }
    if (!IsHost(strHost))
        return FALSE;

    address.m_strScheme = strScheme;
    address.m_strHost = strRest;
    return TRUE;
}
