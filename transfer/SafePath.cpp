#include "SafePath.h"

bool StaysInsideFolder(const CString& strRelativePath)
{
    const std::u16string_view path = strRelativePath.Str();
    if (path.find(u'\0') != std::u16string_view::npos)
        return false;
    if (!path.empty() && (path[0] == u'\\' || path[0] == u'/'))
        return false;
    // "C:", "C:x" and every other drive-qualified name.
    if (path.size() >= 2 && path[1] == u':')
        return false;
    int depth = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = path.size();
        const std::u16string_view segment(path.data() + start, end - start);
        if (segment == u"..") {
            if (--depth < 0)
                return false;
        } else if (!segment.empty() && segment != u".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}
