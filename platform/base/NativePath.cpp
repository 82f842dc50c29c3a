/*
 * Swaps backslashes for slashes in one function, which both UTF-8 conversions use.
 */
#include "NativePath.h"

std::string ToNativePath(const CString& path) { return ToDisplayPath(path).ToUtf8(); }

// A null path gives an empty string.
std::string ToNativePath(const WCHAR* path) { return ToNativePath(CString(path)); }

CString ToDisplayPath(const CString& path)
{
    // Str() is a read-only view, hence the copy.
    std::u16string out(path.Str());
    for (char16_t& c : out) {
        if (c == u'\\')
            c = u'/';
    }
    return CString(out);
}
