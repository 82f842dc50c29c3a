// Shared by the hardening tables: the main dialog as the job's sink, run
// inside its own modal loop; a watchdog that aborts a job that never ends;
// a small tmpfs for local-side faults; and a walk of a folder tree.
#pragma once

#include "CDownloadCDDlg.h"
#include "CServerLocation.h"
#include "CProduct.h"
#include "DeleteRecords.h"
#include "CString.h"
#include "CWinApp.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "UrlMon.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <cstring>
#include <string>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace hardening {

namespace fs = std::filesystem;

class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp(u"brevant") {}
};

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

// What the dialog's catalogue thread keeps for the program's lifetime; a
// test releases it once the dialog, and with it the thread, is gone.
struct CatalogLeftovers {
    CServerLocation* server = nullptr;
    CProductList* list = nullptr;
    ~CatalogLeftovers()
    {
        if (list)
            DeleteRecords(*list);
        delete list;
        delete server;
    }
};

// Runs body on the dialog's thread inside its modal loop, once its catalogue
// thread has published its list, so none of that thread's transfers (to
// whatever the built-in host serves) overlap what body checks on disk.
inline void RunInsideDialog(CWatchedDlg& dlg, CatalogLeftovers& leftovers, const std::function<void()>& body)
{
    QTimer poll;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool timedOut = std::chrono::steady_clock::now() > deadline;
        if (!dlg.m_context.m_pProductList.load() && !timedOut)
            return;
        poll.stop();
        EXPECT_FALSE(timedOut) << "watchdog: the dialog's catalogue thread never published its list";
        if (!timedOut)
            body();
        leftovers.server = dlg.m_context.m_pServer;
        leftovers.list = dlg.m_context.m_pProductList.load();
        dlg.EndDialog(IDCANCEL);
    });
    poll.start(5);
    dlg.DoModal();
    ResetShutdownForTesting();
}

// Aborts every transfer and fails the test when the guarded scope outlives
// its limit; a job that hangs then still ends.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  m_fired = true;
                  BeginShutdown();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
        EXPECT_FALSE(m_fired) << "watchdog: the job did not end by itself";
        // The shutdown it began ends with the guarded scope, so later rows still run.
        if (m_fired)
            ResetShutdownForTesting();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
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
