#include "ProcessShared.h"

#include "Shutdown.h"
#include "UrlMon.h"
#include "UrlMonTesting.h"

#include <array>
#include <atomic>
#include <mutex>

namespace urlmon {

namespace {

// A server slower than 1 KiB/s for a minute is stalled, not slow: a file
// trickled at a few bytes a second would hold a run for days.
constexpr TimeLimits kDefaultLimits{30, 1024, 60};

std::atomic<long> g_connectSeconds{kDefaultLimits.connectSeconds};
std::atomic<long> g_lowSpeedBytes{kDefaultLimits.lowSpeedBytes};
std::atomic<long> g_lowSpeedSeconds{kDefaultLimits.lowSpeedSeconds};

std::array<std::mutex, CURL_LOCK_DATA_LAST> g_shareLocks;

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { g_shareLocks[data].lock(); }
void UnlockShare(CURL*, curl_lock_data data, void*) { g_shareLocks[data].unlock(); }

// Lives until the process ends: workers may still be transferring while
// static destructors run.
CURLSH* g_share = nullptr;
std::once_flag g_once;

void InitOnce()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* share = curl_share_init();
    if (!share)
        return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    g_share = share;
}

} // namespace

CURLSH* SharedCache()
{
    std::call_once(g_once, InitOnce);
    return g_share;
}

TimeLimits CurrentTimeLimits()
{
    return {g_connectSeconds.load(), g_lowSpeedBytes.load(), g_lowSpeedSeconds.load()};
}

bool AbortRequested() { return IsShuttingDown(); }

} // namespace urlmon

void SetDownloadTimeoutsForTesting(long connectSeconds, long lowSpeedBytes, long lowSpeedSeconds)
{
    urlmon::g_connectSeconds.store(connectSeconds);
    urlmon::g_lowSpeedBytes.store(lowSpeedBytes);
    urlmon::g_lowSpeedSeconds.store(lowSpeedSeconds);
}

void SetDownloadLowSpeedTimeForTesting(long lowSpeedSeconds)
{
    urlmon::g_lowSpeedBytes.store(urlmon::kDefaultLimits.lowSpeedBytes);
    urlmon::g_lowSpeedSeconds.store(lowSpeedSeconds);
}

void RestoreDownloadTimeoutsForTesting()
{
    SetDownloadTimeoutsForTesting(urlmon::kDefaultLimits.connectSeconds, urlmon::kDefaultLimits.lowSpeedBytes,
                                urlmon::kDefaultLimits.lowSpeedSeconds);
}
