// Layer-internal: the one table from errno to the Win32 code a caller of the
// file calls would see on Windows for the same cause.
#pragma once

#include "Handles.h"

#include <cerrno>

inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;

namespace kernel {

// `missing` is what ENOENT means for the call at hand: a missing file for a
// lookup, a missing parent for a creation.
inline DWORD Win32ErrorFromErrno(int error, DWORD missing)
{
    switch (error) {
    case ENOENT:
        return missing;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: // a relative path among them: the layer resolves none through the working directory
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EDQUOT:
        return ERROR_DISK_QUOTA_EXCEEDED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EIO: // what was written could not reach the device
        return ERROR_WRITE_FAULT;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    default: // EACCES, EPERM, EXDEV (a path that would pass a link out of its root)
        return ERROR_ACCESS_DENIED;
    }
}

} // namespace kernel
