#include "TempPath.h"

#include "AppName.h"
#include "CParentFolder.h"
#include "CString.h"
#include "FileErrors.h"
#include "Handles.h"
#include "Result.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// TMPDIR counts when it names an existing folder by an absolute path that
// survives the application's paths: those are UTF-16, and the file calls
// turn every '\' into '/', so such a base would name another place.
bool UsableBase(const char* dir)
{
    if (!dir || dir[0] != '/')
        return false;
    const std::string text(dir);
    if (text.find('\\') != std::string::npos || CString::FromUtf8(text).ToUtf8() != text)
        return false;
    struct stat st {};
    return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BaseFolder()
{
    const char* dir = std::getenv("TMPDIR");
    std::string base = UsableBase(dir) ? std::string(dir) : std::string("/tmp");
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

// Checks the folder at path and hands out its descriptor. The checks look at
// the opened folder itself, so nothing can be swapped in between check and use.
// Fails with ELOOP for a symbolic link, ENOTDIR for anything but a folder,
// EPERM for a folder that is someone else's or that others can write.
kernel::Result<UniqueFd> OpenPrivateFolder(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0)
        return kernel::LastErrno();
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return kernel::LastErrno();
    // Others could already have planted names in a folder they can write.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return kernel::Errno{EPERM};
    // Tighten what is only readable by others, and undo a umask that left
    // the owner without rights.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.Get(), 0700) != 0)
        return kernel::LastErrno();
    return fd;
}

// The name is there but cannot serve as this user's private folder, so this
// run takes a fresh one: a link, not a folder, someone else's or open to
// others, or one of ours we have no rights to.
bool TakenByOthers(int error) { return error == ELOOP || error == ENOTDIR || error == EPERM || error == EACCES; }

// The folder of this run when the usual one is taken by someone else (a
// link, another user's folder, one others can write): a fresh private one
// beside it, made once and used until it too is lost. It is this run's
// alone, so it goes when the process ends: runs that each made one would
// otherwise pile up copies of the catalogue and the manifests.
class CFallbackFolder {
public:
    ~CFallbackFolder()
    {
        std::lock_guard lock(m_mutex);
        Remove();
    }

    std::mutex& Mutex() { return m_mutex; }
    const std::string& Path() const { return m_path; }
    // Called with the lock held; the one made before, if any, goes.
    void Replace(std::string path)
    {
        Remove();
        m_path = std::move(path);
    }

private:
    // Only the files the run put there; a folder someone planted inside stays,
    // and then so does the fallback folder itself.
    void Remove()
    {
        if (m_path.empty())
            return;
        UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 && st.st_uid == ::geteuid()) {
            if (DIR* dir = ::fdopendir(::dup(fd.Get()))) {
                while (const dirent* entry = ::readdir(dir)) {
                    if (entry->d_type != DT_DIR)
                        ::unlinkat(fd.Get(), entry->d_name, 0);
                }
                ::closedir(dir);
            }
            ::rmdir(m_path.c_str());
        }
        m_path.clear();
    }

    std::mutex m_mutex;
    std::string m_path;
};

CFallbackFolder g_fallback;

// Sets path to the fallback folder beside usual.
kernel::Result<UniqueFd> OpenFallbackFolder(const std::string& usual, std::string& path)
{
    std::lock_guard lock(g_fallback.Mutex());
    if (g_fallback.Path().rfind(usual + "-", 0) == 0) {
        if (kernel::Result<UniqueFd> opened = OpenPrivateFolder(g_fallback.Path()); opened.Ok()) {
            path = g_fallback.Path();
            return opened;
        }
    }
    std::string pattern = usual + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) // mode 0700, a new name nobody else had
        return kernel::LastErrno();
    kernel::Result<UniqueFd> opened = OpenPrivateFolder(pattern);
    if (!opened.Ok())
        return opened;
    g_fallback.Replace(pattern);
    path = std::move(pattern);
    return opened;
}

// Creates the private folder or checks the one found, and falls back when
// that one is taken; sets path to the folder that serves.
kernel::Result<UniqueFd> OpenTempFolder(std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return kernel::LastErrno();
    kernel::Result<UniqueFd> opened = OpenPrivateFolder(path);
    if (opened.Ok() || !TakenByOthers(opened.Error()))
        return opened;
    const std::string usual = path;
    return OpenFallbackFolder(usual, path);
}

} // namespace

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer)
{
    std::string path = BaseFolder();
    if (path != "/")
        path += '/';
    path += kernel::AppNameUtf8() + "-" + std::to_string(::geteuid());
    kernel::Result<UniqueFd> opened = OpenTempFolder(path);
    if (!opened.Ok()) {
        SetLastError(kernel::Win32ErrorFromErrno(opened.Error(), ERROR_PATH_NOT_FOUND));
        return 0;
    }
    UniqueFd fd = std::move(opened).Value();
    // Nothing the server names may land outside it, whatever appears inside.
    kernel::AdoptTempRoot(path, std::move(fd));
    path += '/';
    const auto length = static_cast<DWORD>(path.size());
    if (!lpBuffer || nBufferLength <= length)
        return length + 1;
    std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
    return length;
}
