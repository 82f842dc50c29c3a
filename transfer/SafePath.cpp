#include "SafePath.h"

#include <vector>

bool StaysInsideFolder(const CString& strRelativePath)
{
    CString strResolved;
    return ResolveInsideFolder(strRelativePath, strResolved);
}

bool ResolveInsideFolder(const CString& strRelativePath, CString& strResolved)
{
    const std::u16string_view path = strRelativePath.Str();
    if (path.find(u'\0') != std::u16string_view::npos)
        return false;
    if (!path.empty() && (path[0] == u'\\' || path[0] == u'/'))
        return false;
    // "C:", "C:x" and every other drive-qualified name.
    if (path.size() >= 2 && path[1] == u':')
        return false;
    std::vector<std::u16string_view> levels;
    bool bDots = false;
    bool bNamesFolder = false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = path.size();
        const std::u16string_view segment(path.data() + start, end - start);
        bNamesFolder = segment.empty() || segment == u"." || segment == u"..";
        if (segment == u"..") {
            if (levels.empty())
                return false;
            levels.pop_back();
            bDots = true;
        } else if (segment == u".") {
            bDots = true;
        } else if (!segment.empty()) {
            levels.push_back(segment);
        }
        start = end + 1;
    }
    // A path without dots is used as written, separators and all.
    if (!bDots) {
        strResolved = strRelativePath;
        return true;
    }
    std::u16string out;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i)
            out += u'\\';
        out += levels[i];
    }
    // What named a folder still does, so it is never taken as a file's name.
    if (bNamesFolder && !out.empty())
        out += u'\\';
    strResolved = CString(out);
    return true;
}
