#include "Shutdown.h"

#include "LivePartialFiles.h"
#include "ShutdownTesting.h"
#include "ThreadQueue.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_shuttingDown{false};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the watcher; set once, never closed.
int g_pipeRead = -1;
int g_pipeWrite = -1;
std::atomic<bool> g_signalSeen{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free flag");

// Nothing but the handoff here; the second signal takes the default action,
// once the named partial files are gone that no transfer will remove now.
void OnSignal(int signal)
{
    if (g_signalSeen.exchange(true)) {
        kernel::RemoveLivePartialFiles();
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
        raise(signal); // delivered once this handler returns
        return;
    }
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_pipeWrite, &byte, 1);
    errno = savedErrno;
}

void WatchSignals()
{
    for (;;) {
        char bytes[16];
        const ssize_t count = read(g_pipeRead, bytes, sizeof bytes);
        if (count > 0)
            BeginShutdown();
        else if (count == 0 || errno != EINTR)
            return;
    }
}

} // namespace

void BeginShutdown()
{
    if (g_shuttingDown.exchange(true, std::memory_order_acq_rel))
        return;
    kernel::WakeAllQueues();
}

bool IsShuttingDown() { return g_shuttingDown.load(std::memory_order_acquire); }

BOOL InstallShutdownSignals()
{
    static std::mutex installMutex;
    std::lock_guard lock(installMutex);
    if (g_pipeRead >= 0)
        return TRUE;

    // A write to a closed connection is an error result, never the end of the process.
    std::signal(SIGPIPE, SIG_IGN);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return FALSE;
    // The handler never blocks, even if the watcher has fallen behind.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    try {
        g_pipeRead = fds[0];
        g_pipeWrite = fds[1];
        std::thread(WatchSignals).detach();
    } catch (const std::system_error&) {
        close(fds[0]);
        close(fds[1]);
        g_pipeRead = g_pipeWrite = -1;
        errno = EAGAIN;
        return FALSE;
    }

    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
    return TRUE;
}

void ResetShutdownForTesting()
{
    g_shuttingDown.store(false, std::memory_order_release);
    g_signalSeen.store(false);
}
