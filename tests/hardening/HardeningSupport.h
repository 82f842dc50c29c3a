// Shared by the hardening tables: the main dialog as the job's sink, a
// watchdog that aborts a job that never ends, a small tmpfs for local-side
// faults, and a walk of a folder tree.
#pragma once

#include "CString.h"
#include "MainDialogRunner.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "TestApp.h"
#include "UrlMon.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <cstring>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace hardening {

namespace fs = std::filesystem;

// The real dialog; a test may watch the status line the job sets, since that
// is the moment between two files.
class CWatchedDlg : public CDownloadCDDlg {
public:
    std::function<void(const CString&)> m_onStatus;

    void SetStatusText(CString strText) override
    {
        CDownloadCDDlg::SetStatusText(strText);
        if (m_onStatus)
            m_onStatus(strText);
    }
};

// Aborts every transfer and fails the test when the guarded scope outlives
// its limit; a job that hangs then still ends.
class TransferWatchdog {
public:
    explicit TransferWatchdog(std::chrono::seconds limit)
    {
        m_watchdog.emplace(limit, [this] {
            m_fired = true;
            BeginShutdown();
        });
    }
    ~TransferWatchdog()
    {
        m_watchdog.reset();
        // The shutdown it began ends with the guarded scope, so later rows still run.
        if (m_fired)
            ResetShutdownForTesting();
    }

private:
    std::atomic<bool> m_fired{false};
    std::optional<Watchdog> m_watchdog;
};

// A tmpfs of its own at an existing folder, for a full disk or a read-only
// folder that even root cannot write. Needs root (or CAP_SYS_ADMIN).
class TmpfsMount {
public:
    TmpfsMount(const fs::path& at, const std::string& options) : m_at(at)
    {
        if (::geteuid() != 0) {
            m_error = "not running as root";
            return;
        }
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_error = std::string("mount failed: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    bool RemountReadOnly(const std::string& options)
    {
        return ::mount("tmpfs", m_at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       options.c_str()) == 0;
    }

private:
    fs::path m_at;
    bool m_mounted = false;
    std::string m_error;
};

// Every regular file below root, relative, in generic form.
inline std::set<std::string> FilesBelow(const fs::path& root)
{
    std::set<std::string> files;
    std::error_code ec;
    if (!fs::exists(root, ec))
        return files;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        // Lexical: a file another thread removes meanwhile must not come out as "".
        if (it->is_regular_file(ec) || it->is_symlink(ec))
            files.insert(it->path().lexically_relative(root).generic_string());
    }
    return files;
}

// A transfer's temporary file: ".<name>.brevant-XXXXXX".
inline bool IsTransferLeftover(const std::string& relative)
{
    return relative.find(".brevant-") != std::string::npos;
}

} // namespace hardening
