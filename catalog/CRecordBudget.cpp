/*
 * Counts records and their text against two limits; after one refusal every later call fails too.
 */
#include "CRecordBudget.h"

BOOL CRecordBudget::Take(INT_PTR nLength)
{
    // With 39,999,990 characters kept, 10 more pass and 11 are refused; subtracting avoids
    // overflowing the sum.
    if (m_bExhausted || m_nRecords == kMaxRecords || nLength > kMaxTextLength - m_nTextLength) {
        m_bExhausted = TRUE;
        return FALSE;
    }
    ++m_nRecords;
    m_nTextLength += nLength;
    return TRUE;
}
