/*
 * Turns backslashes into slashes after the UTF-8 conversion, whose multi-byte sequences never
 * contain either byte.
 */
#include "NativePath.h"

std::string ToNativePath(const CString& path)
{
    std::string out = path.ToUtf8();
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

std::string ToNativePath(const WCHAR* path) { return ToNativePath(CString(path)); }
