/*
 * Stores a path in a single allocated block and copies it back out into a caller's buffer. The
 * stored length leaves out the NUL, and both copies add one character for it.
 */
#include "ItemIdList.h"

#include <cstring>

// One block: this header, then the path's characters and a NUL, so that
// CoTaskMemFree releases it like any other task memory.
struct ITEMIDLIST {
    std::size_t length;
};

namespace {

// item + 1 is the first byte past the header, where the characters begin.
const WCHAR* PathOf(const ITEMIDLIST* item) { return reinterpret_cast<const WCHAR*>(item + 1); }
WCHAR* PathOf(ITEMIDLIST* item) { return reinterpret_cast<WCHAR*>(item + 1); }

} // namespace

PIDLIST_ABSOLUTE CreateItemIdList(const CString& path)
{
    const auto length = static_cast<std::size_t>(path.GetLength());
    void* block = CoTaskMemAlloc(sizeof(ITEMIDLIST) + (length + 1) * sizeof(WCHAR));
    if (!block)
        return nullptr;
    auto* item = static_cast<ITEMIDLIST*>(block);
    item->length = length;
    std::memcpy(PathOf(item), path.GetString(), (length + 1) * sizeof(WCHAR));
    return item;
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath, DWORD cchPath, GPFIDL_FLAGS /*uOpts*/)
{
    if (!pszPath || cchPath == 0)
        return FALSE;
    pszPath[0] = 0;
    // Since length omits the NUL, a buffer of 260 takes at most 259 characters. An empty path also
    // fails, with pszPath already set to an empty string.
    if (!pidl || pidl->length == 0 || pidl->length >= cchPath)
        return FALSE;
    std::memcpy(pszPath, PathOf(pidl), (pidl->length + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath)
{
    return SHGetPathFromIDListEx(pidl, pszPath, MAX_PATH, GPFIDL_DEFAULT);
}
