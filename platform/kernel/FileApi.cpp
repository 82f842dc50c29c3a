#include "FileApi.h"

#include "Handles.h"
#include "NativePath.h"
#include "RootedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// One table from errno to the codes the application's framework knows.
// `missing` is what ENOENT means for the call at hand: a missing file for a
// lookup, a missing parent for a creation.
DWORD ErrorFromErrno(int error, DWORD missing)
{
    switch (error) {
    case ENOENT:
        return missing;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EXDEV: // the path would pass a link out of its root
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default: // EACCES, EPERM, EROFS, ENOSPC, EDQUOT, EIO: the folder cannot be had
        return ERROR_ACCESS_DENIED;
    }
}

} // namespace

DWORD GetFileAttributesW(LPCWSTR lpFileName)
{
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    kernel::CParentFolder folder;
    if (const int error = folder.Open(ToNativePath(lpFileName))) {
        SetLastError(ErrorFromErrno(error, ERROR_FILE_NOT_FOUND));
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    if (::fstatat(folder.Fd(), folder.Place(folder.Name()).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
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
    if (const int error = folder.Open(ToNativePath(lpPathName))) {
        SetLastError(ErrorFromErrno(error, ERROR_PATH_NOT_FOUND));
        return FALSE;
    }
    if (::mkdirat(folder.Fd(), folder.Place(folder.Name()).c_str(), 0777) != 0) {
        SetLastError(ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND));
        return FALSE;
    }
    return TRUE;
}

int _waccess(LPCWSTR lpPathName, int nMode)
{
    if (!lpPathName)
        return -1;
    const std::string path = ToNativePath(lpPathName);
    int mode = F_OK;
    if (nMode & 2)
        mode |= W_OK;
    if (nMode & 4)
        mode |= R_OK;
    struct stat st {};
    if ((nMode & 2) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        mode |= X_OK;
    return ::access(path.c_str(), mode) == 0 ? 0 : -1;
}
