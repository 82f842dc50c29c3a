/*
 * Writes findings as "place: kind: text" lines to the given stream and counts errors and warnings
 * as they pass. Error, Warning and Note all print through Line, which escapes the file name and
 * the text for a terminal. Summary prints the counters as they stand, so it must come after the
 * last finding.
 */
#include "CSiteReport.h"

#include "SiteText.h"

#include <string>

namespace {

// Only 1 takes the singular: 0 gives "0 errors".
std::string Count(int n, const char* pszOne, const char* pszMany)
{
    return std::to_string(n) + " " + (n == 1 ? pszOne : pszMany);
}

} // namespace

void CSiteReport::Error(const CString& strFile, int nLine, const CString& strText)
{
    ++m_nErrors;
    Line(strFile, nLine, "error", strText);
}

void CSiteReport::Warning(const CString& strFile, int nLine, const CString& strText)
{
    ++m_nWarnings;
    Line(strFile, nLine, "warning", strText);
}

void CSiteReport::Note(const CString& strFile, int nLine, const CString& strText)
{
    Line(strFile, nLine, "note", strText);
}

void CSiteReport::Line(const CString& strFile, int nLine, const char* pszKind, const CString& strText)
{
    std::string place = ForTerminal(strFile);
    // A line number of 0 means the finding concerns the file as a whole: "cd.txt" instead of
    // "cd.txt:7".
    if (nLine > 0) {
        place += ':';
        place += std::to_string(nLine);
    }
    std::fprintf(m_pOut, "%s: %s: %s\n", place.c_str(), pszKind, ForTerminal(strText).c_str());
}

void CSiteReport::Summary(const CString& strSite, int nProducts, int nManifests, int nFiles)
{
    std::fprintf(m_pOut, "%s: %s, %s (%s, %s, %s checked)\n", ForTerminal(strSite).c_str(),
                 Count(m_nErrors, "error", "errors").c_str(), Count(m_nWarnings, "warning", "warnings").c_str(),
                 Count(nProducts, "product", "products").c_str(), Count(nManifests, "manifest", "manifests").c_str(),
                 Count(nFiles, "file", "files").c_str());
    std::fflush(m_pOut);
}
