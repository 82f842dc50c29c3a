/*
 * Keeps the parts of a server address and joins them as they stand, so the scheme must bring its
 * own "://" and the base path its leading and trailing slash.
 */
#include "CServerLocation.h"

CServerLocation::CServerLocation()
    : m_strHost(u"localhost"), m_strScheme(u"http://"), m_strBasePath(u"/Download/")
{
}

void CServerLocation::SetHost(CString strHost) { m_strHost = std::move(strHost); }

void CServerLocation::SetScheme(CString strScheme) { m_strScheme = std::move(strScheme); }

void CServerLocation::SetBasePath(CString strBasePath) { m_strBasePath = std::move(strBasePath); }

CString CServerLocation::BuildUrl(CString strRelativeName) const
{
    CString url = m_strScheme + m_strHost;
    url += m_strBasePath;
    url += strRelativeName;
    return url;
}
