// The line format shared by the catalogue and the manifests: lines of fields
// separated by ';', and comment lines that begin with '#'.
#pragma once

#include "CRecordBudget.h"
#include "CStdioFile.h"
#include "CString.h"

#include <string_view>

inline constexpr WCHAR kFieldSeparator = u';';

// Not empty and '#' at position 0; a blank before '#' makes a data line.
bool IsCommentLine(const CString& strLine);

// Field k counted by separators from the start of the line; empty when the
// line has fewer separators.
CString GetField(const CString& strLine, int nField);

// One more than the number of separators: the fields a line holds.
int CountFields(const CString& strLine);

// Calls visit(nField, field) for field nFirst and every one after it, in one
// pass over the line, however many separators it holds; stops early when
// visit returns false.
template <class Visit>
void VisitFields(const CString& strLine, int nFirst, Visit visit)
{
    const std::u16string_view line = strLine.Str();
    std::size_t start = 0;
    for (int nField = 0;; ++nField) {
        std::size_t end = line.find(kFieldSeparator, start);
        if (end == std::u16string_view::npos)
            end = line.size();
        if (nField >= nFirst && !visit(nField, line.substr(start, end - start)))
            return;
        if (end == line.size())
            return;
        start = end + 1;
    }
}

// Reads a downloaded text file once, from start to end, and hands out its
// data lines in order, the empty line included. Opening or reading a file
// that cannot be read throws CFileException.
class CDataLineReader {
public:
    // Far beyond a line of a name and two paths, and small enough that
    // holding one costs little.
    static constexpr int kMaxLineLength = 1 << 20;
    // Ten times the records a file may hold: comments and lines of other
    // families cost no memory, but reading them costs time.
    static constexpr INT_PTR kMaxLines = 10000000;

    explicit CDataLineReader(const CString& strFile);

    // FALSE at the end of the text, once the process shuts down, and at a
    // line longer than kMaxLineLength or past kMaxLines lines, after which
    // IsPastLimit() and nothing more is read.
    BOOL ReadDataLine(CString& strLine);
    BOOL IsPastLimit() const { return m_bLineTooLong || m_nLines > kMaxLines; }
    // Which, when IsPastLimit().
    ListFault GetFault() const
    {
        if (m_bLineTooLong)
            return ListFault::LineTooLong;
        return m_nLines > kMaxLines ? ListFault::TooManyLines : ListFault::None;
    }
    // The line ReadDataLine returned last, counted from 1 with the comments.
    int GetLineNumber() const { return static_cast<int>(m_nLines); }

private:
    CStdioFile m_file;
    BOOL m_bLineTooLong = FALSE;
    INT_PTR m_nLines = 0;
};
