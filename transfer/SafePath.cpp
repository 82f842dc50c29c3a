/*
 * Judges relative paths as text alone, without looking at the disk. Resolve splits a local path
 * into levels, drops "." and lets ".." remove the level before it, then joins the rest;
 * StaysInsideFolder, ResolveInsideFolder and ResolveLocalFile are built on it. StaysBelowBase
 * handles remote paths on its own, counting depth instead of keeping names.
 */
#include "SafePath.h"

#include <vector>

bool StaysInsideFolder(const CString& strRelativePath)
{
    CString strResolved;
    return ResolveInsideFolder(strRelativePath, strResolved);
}

namespace {

// The name is a view into the path being resolved, valid only while that string is unchanged.
struct Level {
    std::u16string_view name;
    char16_t separator; // what followed the name: '\\', '/', or 0 at the end
};

} // namespace

bool StaysBelowBase(const CString& strRemotePath)
{
    const std::u16string_view path = strRemotePath.Str();
    int nDepth = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        const std::u16string_view level(path.data() + start, end - start);
        // Tested at each level, not just at the end: "a/../../b" goes to depth 1, then 0, and is
        // refused at the second "..", though b would bring the count back to 0.
        if (level == u"..") {
            if (nDepth == 0)
                return false;
            --nDepth;
        } else if (!level.empty() && level != u".") {
            ++nDepth;
        }
        start = end + 1;
    }
    return true;
}

namespace {

LocalPathFault Resolve(const CString& strRelativePath, CString& strResolved)
{
    const std::u16string_view path = strRelativePath.Str();
    if (path.find(u'\0') != std::u16string_view::npos)
        return LocalPathFault::HoldsNul;
    if (!path.empty() && (path[0] == u'\\' || path[0] == u'/'))
        return LocalPathFault::Absolute;
    // "C:", "C:x" and every other drive-qualified name.
    if (path.size() >= 2 && path[1] == u':')
        return LocalPathFault::Drive;
    std::vector<Level> levels;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = path.size();
        const std::u16string_view name = path.substr(start, end - start);
        // A run of separators is one; it makes a folder when it holds a '\'.
        char16_t separator = 0;
        // Both "a/\b" and "a\/b" end with '\' here, since a '\' once seen is not replaced.
        for (; end < path.size() && (path[end] == u'\\' || path[end] == u'/'); ++end) {
            if (separator != u'\\')
                separator = path[end];
        }
        start = end;
        // The name is never empty here: a leading separator was refused above and each run is
        // consumed whole.
        if (name == u"..") {
            if (levels.empty())
                return LocalPathFault::ClimbsOut;
            levels.pop_back();
        } else if (name != u".") {
            levels.push_back({name, separator});
        }
    }
    // Built apart from strResolved, which is written only on success and may be the same string
    // the names point into.
    std::u16string out;
    for (const Level& level : levels) {
        out += level.name;
        if (level.separator)
            out += level.separator;
    }
    strResolved = CString(out);
    return LocalPathFault::None;
}

} // namespace

bool ResolveInsideFolder(const CString& strRelativePath, CString& strResolved)
{
    return Resolve(strRelativePath, strResolved) == LocalPathFault::None;
}

LocalPathFault ResolveLocalFile(const CString& strLocalPath, CString& strResolved)
{
    const LocalPathFault fault = Resolve(strLocalPath, strResolved);
    if (fault != LocalPathFault::None)
        return fault;
    const std::u16string_view resolved = strResolved.Str();
    // For "q\r\.." the ".." removes r and leaves "q\", which is refused here with strResolved
    // already filled.
    if (resolved.empty() || resolved.back() == u'\\' || resolved.back() == u'/')
        return LocalPathFault::NamesNoFile;
    return LocalPathFault::None;
}
