// Field k of a separated line: skip k separators from the start of the line,
// then take the text up to the next separator or the end. Missing fields are
// empty (and the result is FALSE), nothing is trimmed or unquoted.
#pragma once

#include "CString.h"

BOOL AfxExtractSubString(CString& rString, const WCHAR* lpszFullString, int iSubString, WCHAR chSep = u'\n');
// The whole line, NUL characters included.
BOOL AfxExtractSubString(CString& rString, const CString& fullString, int iSubString, WCHAR chSep = u'\n');
