// The line format shared by the catalogue and the manifests: lines of fields
// separated by ';', and comment lines that begin with '#'.
#pragma once

#include "CStdioFile.h"
#include "CString.h"

inline constexpr WCHAR kFieldSeparator = u';';

// Not empty and '#' at position 0; a blank before '#' makes a data line.
bool IsCommentLine(const CString& strLine);

// Field k counted by separators from the start of the line; empty when the
// line has fewer separators.
CString GetField(const CString& strLine, int nField);

// One more than the number of separators: the fields a line holds.
int CountFields(const CString& strLine);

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
    // The line ReadDataLine returned last, counted from 1 with the comments.
    int GetLineNumber() const { return static_cast<int>(m_nLines); }

private:
    CStdioFile m_file;
    BOOL m_bLineTooLong = FALSE;
    INT_PTR m_nLines = 0;
};
