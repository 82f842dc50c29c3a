/*
 * Walks argv with one index that Next and TakeValue both advance, so an argument taken as a value
 * is not returned again by Next.
 */
#include "CArgumentReader.h"

CArgumentReader::CArgumentReader(int argc, const char* const* argv, int nFirst)
    : m_argc(argc), m_argv(argv), m_nNext(nFirst)
{
}

BOOL CArgumentReader::Next()
{
    if (m_nNext >= m_argc)
        return FALSE;
    m_strArgument = CString::FromUtf8(m_argv[m_nNext++]);
    m_strName = m_strArgument;
    m_strJoinedValue.Empty();
    m_bJoined = FALSE;
    if (m_strArgument.Left(2) == u"--") {
        const int nEquals = m_strArgument.Find(u'=');
        // Splits at the first equals sign: "--out=a=b" gives "--out" and "a=b". "--out=" counts as
        // joined too, so TakeValue returns an empty value and leaves the next argument alone.
        if (nEquals > 0) {
            m_strName = m_strArgument.Left(nEquals);
            m_strJoinedValue = m_strArgument.Mid(nEquals + 1);
            m_bJoined = TRUE;
        }
    }
    return TRUE;
}

BOOL CArgumentReader::TakeValue(CString& strValue)
{
    if (m_bJoined) {
        strValue = m_strJoinedValue;
        return TRUE;
    }
    if (m_nNext >= m_argc)
        return FALSE;
    strValue = CString::FromUtf8(m_argv[m_nNext++]);
    return TRUE;
}
