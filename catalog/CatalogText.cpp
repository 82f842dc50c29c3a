/*
 * Splits lines into fields and hands out a file's data lines one at a time, passing over comments.
 */
#include "CatalogText.h"

#include "ExtractSubString.h"
#include "Shutdown.h"

#include <algorithm>

bool IsCommentLine(const CString& strLine)
{
    return !strLine.IsEmpty() && strLine.GetAt(0) == u'#';
}

CString GetField(const CString& strLine, int nField)
{
    CString strField;
    AfxExtractSubString(strField, strLine, nField, kFieldSeparator);
    return strField;
}

int CountFields(const CString& strLine)
{
    const std::u16string_view line = strLine.Str();
    // "a;b;" gives 3, the last field being empty, and an empty line gives 1.
    return 1 + static_cast<int>(std::count(line.begin(), line.end(), kFieldSeparator));
}

CDataLineReader::CDataLineReader(const CString& strFile)
    : m_file(strFile, CStdioFile::modeRead | CStdioFile::typeText)
{
}

BOOL CDataLineReader::ReadDataLine(CString& strLine)
{
    // Every line, comments too: a closing program is not held by a huge file.
    while (!IsPastLimit() && !IsShuttingDown() && m_file.ReadString(strLine, kMaxLineLength, m_bLineTooLong)) {
        if (++m_nLines > kMaxLines)
            return FALSE;
        if (!IsCommentLine(strLine))
            return TRUE;
    }
    // Reached at the end of the text, on shutdown or at an overlong line; IsPastLimit() tells the
    // last apart.
    return FALSE;
}
