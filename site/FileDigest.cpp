/*
 * Feeds a file to CSha256 in pieces of up to 1 MiB. HashFile only opens the path and leaves the
 * reading to HashDescriptor, which neither rewinds nor closes the descriptor it is given.
 */
#include "FileDigest.h"

#include "UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

BOOL HashFile(const std::string& strPath, SHA256_DIGEST& digest, CString& strError)
{
    const UniqueFd fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        strError = CString::FromUtf8(std::strerror(errno));
        return FALSE;
    }
    return HashDescriptor(fd.Get(), digest, strError);
}

BOOL HashDescriptor(int fd, SHA256_DIGEST& digest, CString& strError)
{
    CSha256 hash;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal that interrupts the read is no failure: the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            strError = CString::FromUtf8(std::strerror(errno));
            return FALSE;
        }
        if (n == 0)
            break;
        hash.Update(buffer.data(), static_cast<std::size_t>(n));
    }
    digest = hash.Final();
    return TRUE;
}
