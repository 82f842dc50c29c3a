/*
 * Both overloads reduce their input to a view and share one scan, which clears the result first
 * and fills it only when the field exists.
 */
#include "ExtractSubString.h"

#include <string_view>

namespace {

BOOL Extract(CString& rString, std::u16string_view line, int iSubString, WCHAR chSep)
{
    rString.Empty();
    if (iSubString < 0)
        return FALSE;
    std::size_t start = 0;
    // For "a,b,,d" and field 2, start goes 0, 2, 4; the field is empty, yet the result is TRUE
    // because it exists.
    for (int k = 0; k < iSubString; ++k) {
        const std::size_t sep = line.find(chSep, start);
        if (sep == std::u16string_view::npos)
            return FALSE;
        // After a trailing separator start equals the line's size, which substr still accepts.
        start = sep + 1;
    }
    const std::size_t end = line.find(chSep, start);
    rString = CString(line.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
    return TRUE;
}

} // namespace

BOOL AfxExtractSubString(CString& rString, const WCHAR* lpszFullString, int iSubString, WCHAR chSep)
{
    if (!lpszFullString) {
        rString.Empty();
        return FALSE;
    }
    return Extract(rString, lpszFullString, iSubString, chSep);
}

BOOL AfxExtractSubString(CString& rString, const CString& fullString, int iSubString, WCHAR chSep)
{
    return Extract(rString, fullString.Str(), iSubString, chSep);
}
