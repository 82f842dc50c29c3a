// What brevant-site check tells the publisher: one line per problem, as
// compilers write them, so editors and CI logs link each to its place:
//   FILE:LINE: error: ...     something fails for a user
//   FILE:LINE: warning: ...   something surprises a user
//   FILE:LINE: note: ...      worth knowing, not a problem
// FILE is relative to install/; ":LINE" is left out where a problem has none.
#pragma once

#include "CString.h"

#include <cstdio>

class CSiteReport {
public:
    explicit CSiteReport(std::FILE* pOut) : m_pOut(pOut) {}

    void Error(const CString& strFile, int nLine, const CString& strText);
    void Warning(const CString& strFile, int nLine, const CString& strText);
    void Note(const CString& strFile, int nLine, const CString& strText);

    int GetErrorCount() const { return m_nErrors; }
    int GetWarningCount() const { return m_nWarnings; }

    // The closing line: what was checked and what was found.
    void Summary(const CString& strSite, int nProducts, int nManifests, int nFiles);

private:
    void Line(const CString& strFile, int nLine, const char* pszKind, const CString& strText);

    std::FILE* m_pOut;
    int m_nErrors = 0;
    int m_nWarnings = 0;
};
