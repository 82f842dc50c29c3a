// CStdioFile: only what the loaders use, a file opened read-only in text
// mode and read line by line. Text mode here means: every byte is one
// character U+0000..U+00FF, LF ends a line, CR directly before LF is dropped
// with it, any other CR is kept, and a byte 0x1A ends the text.
#pragma once

#include "CString.h"
#include "Exceptions.h"
#include "UniqueFd.h"

#include <vector>

class CStdioFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        shareDenyNone = 0x0040,
        typeText = 0x4000,
    };

    CStdioFile() = default;
    // Opens or throws CFileException.
    CStdioFile(const WCHAR* fileName, UINT openFlags);
    CStdioFile(const CStdioFile&) = delete;
    CStdioFile& operator=(const CStdioFile&) = delete;
    virtual ~CStdioFile();

    // Read-only text mode is all this layer offers; other flags are refused.
    virtual BOOL Open(const WCHAR* fileName, UINT openFlags, CFileException* error = nullptr);
    // FALSE at the end of the text; a read error throws CFileException.
    virtual BOOL ReadString(CString& line);
    // The framework bounds a line only when reading into a character buffer,
    // where a NUL byte would cut it short; here the same bound into a
    // CString: a line longer than nMaxLength characters (its CR before LF not
    // counted) is not returned but sets bTooLong, after at most
    // nMaxLength + 1 of its characters were held.
    BOOL ReadString(CString& line, int nMaxLength, BOOL& bTooLong);
    virtual void Close();

private:
    enum class LineEnd { Feed, Full, Text };
    bool Fill();
    LineEnd ReadLine(CString& line, std::size_t maxLength);

    UniqueFd m_fd;
    CString m_strFileName;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
};
