// What one catalogue or manifest may cost to hold, whatever its 256 MiB say:
// a bound on its records and on the text they keep, so that the worst
// catalogue and the worst manifest, held at once as a download holds them,
// stay under 512 MiB of memory together, and take a few seconds to read. A file past the
// budget is refused whole, as a body past the temporary folder's limit is:
// a list cut short would download a product without saying it is incomplete.
#pragma once

#include "WinTypes.h"

// Which limit a downloaded list went past, for the words that say so; a body
// past the temporary folder's size fails its transfer instead.
enum class ListFault {
    None,
    TooManyLines, // CDataLineReader::kMaxLines
    LineTooLong,  // CDataLineReader::kMaxLineLength
    TooManyRecords,
    TooMuchText,
    Unreadable, // the file, once fetched, could not be read
};

class CRecordBudget {
public:
    // Records (manifest entries, catalogue products) a file may hold.
    static constexpr INT_PTR kMaxRecords = 500000;
    // Characters all records of a file may keep together, 2 bytes each.
    static constexpr INT_PTR kMaxTextLength = 40000000;

    // FALSE, and from then on IsExhausted(), when one more record keeping
    // nLength characters would pass a limit.
    BOOL Take(INT_PTR nLength);
    BOOL IsExhausted() const { return m_bExhausted; }
    // TooManyRecords or TooMuchText once exhausted, None before.
    ListFault GetFault() const;

private:
    INT_PTR m_nRecords = 0;
    INT_PTR m_nTextLength = 0;
    BOOL m_bExhausted = FALSE;
};
