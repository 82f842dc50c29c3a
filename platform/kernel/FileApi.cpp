/*
 * Answers four Windows path calls with POSIX ones. Attribute lookup and folder creation open the
 * parent through CParentFolder and then act on the last name relative to its descriptor; the
 * access check instead follows links to the target through OpenThroughLinks. Errors travel as
 * errno in a Result and turn into Win32 codes only on the way out, except in _waccess, which
 * reports through errno. GetFullPathNameW works on text alone and asks the system only for the
 * working directory.
 */
#include "FileApi.h"

#include "CParentFolder.h"
#include "FileErrors.h"
#include "Handles.h"
#include "NativePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using kernel::Win32ErrorFromErrno;

DWORD GetFileAttributesW(LPCWSTR lpFileName)
{
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    kernel::CParentFolder folder;
    struct stat st {};
    kernel::Result<void> found = folder.Open(ToNativePath(lpFileName));
    if (found.Ok())
        found = kernel::FromCall(::fstatat(folder.Fd(), folder.Place(folder.Name()).c_str(), &st, AT_SYMLINK_NOFOLLOW));
    if (!found.Ok()) {
        // ENOENT may come from the parent's lookup or the last name's; both end as
        // ERROR_FILE_NOT_FOUND.
        SetLastError(Win32ErrorFromErrno(found.Error(), ERROR_FILE_NOT_FOUND));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // A link is never tested for READONLY: its own mode bits say nothing about write access to the
    // target.
    if (S_ISLNK(st.st_mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    // Windows reports NORMAL only when no other attribute applies.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, void* /*lpSecurityAttributes*/)
{
    if (!lpPathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Windows refuses folder paths longer than MAX_PATH - 12; here only the
    // file system's own limits apply.
    kernel::CParentFolder folder;
    kernel::Result<void> made = folder.Open(ToNativePath(lpPathName));
    if (made.Ok())
        made = kernel::FromCall(::mkdirat(folder.Fd(), folder.Place(folder.Name()).c_str(), 0777));
    if (!made.Ok()) {
        // The new name need not exist, so ENOENT here means a missing parent.
        SetLastError(Win32ErrorFromErrno(made.Error(), ERROR_PATH_NOT_FOUND));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart)
{
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string path(lpFileName);
    if (path[0] != u'\\' && path[0] != u'/') {
        std::string cwd(PATH_MAX, '\0');
        while (!::getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE) {
                SetLastError(Win32ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND));
                return 0;
            }
            // ERANGE means the directory is longer than the buffer, so it doubles until the path
            // fits.
            cwd.resize(cwd.size() * 2);
        }
        // Drops the unused tail; its NULs would otherwise end up inside the joined path.
        cwd.resize(std::strlen(cwd.c_str()));
        path = std::u16string(CString::FromUtf8(cwd).Str()) + u'/' + path;
    }
    std::vector<std::u16string_view> levels;
    // The levels are views into path, which must stay unchanged until full is built.
    const std::u16string_view view(path);
    std::size_t start = 0;
    while (start <= view.size()) {
        std::size_t end = view.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = view.size();
        const std::u16string_view level = view.substr(start, end - start);
        // "/a/b/../c" collects a and b, drops b, then adds c: "/a/c". At the top there is nothing
        // to drop.
        if (level == u"..") {
            if (!levels.empty())
                levels.pop_back();
        } else if (!level.empty() && level != u".") {
            levels.push_back(level);
        }
        start = end + 1;
    }
    std::u16string full;
    std::size_t lastLevel = 0;
    for (const std::u16string_view level : levels) {
        full += u'/';
        lastLevel = full.size();
        full += level;
    }
    if (full.empty())
        full.push_back(u'/'); // assigning a literal here trips a false -Wrestrict in g++ 12
    // "/a/c" has 4 characters: a buffer of 4 gets 5 back and stays untouched, one of 5 is filled
    // and returns 4.
    if (!lpBuffer || nBufferLength <= full.size())
        return static_cast<DWORD>(full.size() + 1);
    std::copy(full.begin(), full.end(), lpBuffer);
    lpBuffer[full.size()] = u'\0';
    // Points into the caller's buffer, at offset 3 for "/a/c"; null for "/", which has no last
    // level.
    if (lpFilePart)
        *lpFilePart = levels.empty() ? nullptr : lpBuffer + lastLevel;
    return static_cast<DWORD>(full.size());
}

int _waccess(LPCWSTR lpPathName, int nMode)
{
    if (!lpPathName) {
        errno = EINVAL;
        return -1;
    }
    int mode = F_OK;
    if (nMode & 2)
        mode |= W_OK;
    if (nMode & 4)
        mode |= R_OK;
    // Checked on what the path names, opened once: beneath a root no link leads it out.
    kernel::Result<UniqueFd> target = kernel::OpenThroughLinks(ToNativePath(lpPathName));
    struct stat st {};
    kernel::Result<void> allowed = target.Ok() ? kernel::FromCall(::fstat(target.Value().Get(), &st))
                                               : kernel::Errno{target.Error()};
    if (allowed.Ok()) {
        if ((nMode & 2) && S_ISDIR(st.st_mode))
            mode |= X_OK;
        // The empty name with AT_EMPTY_PATH checks the opened object itself, so the path isn't
        // looked up a second time.
        allowed = kernel::FromCall(::faccessat(target.Value().Get(), "", mode, AT_EMPTY_PATH));
    }
    if (!allowed.Ok()) {
        errno = allowed.Error();
        return -1;
    }
    return 0;
}
