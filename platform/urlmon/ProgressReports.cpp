/*
 * Decides which progress reports reach a callback and delivers them. Report and ReportEnd first
 * ask one process-wide pacer, keyed by callback pointer; Send then scales the counts and calls
 * OnProgress. During that call a thread-local pointer exposes the unscaled counts to
 * UrlmonGetProgressBytes on the same thread.
 */
#include "ProgressReports.h"

#include "UrlMonTesting.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace urlmon {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_intervalMs{40};

// Last report time per callback object, for every transfer of the process.
class Pacer {
public:
    // True when a report to callback may go now; then it counts as sent.
    bool TryTake(const void* callback, bool force)
    {
        const auto now = Clock::now();
        const auto interval = std::chrono::milliseconds(g_intervalMs.load());
        std::lock_guard lock(m_mutex);
        auto it = m_last.find(callback);
        // A refused report leaves the stored time alone, so frequent reports cannot starve the
        // callback: at 40 ms, reports at 0, 30 and 45 ms send the first and the last.
        if (!force && it != m_last.end() && now - it->second < interval)
            return false;
        if (it == m_last.end()) {
            Prune(now, interval);
            m_last.emplace(callback, now);
        } else {
            it->second = now;
        }
        return true;
    }

    void Forget()
    {
        std::lock_guard lock(m_mutex);
        m_last.clear();
    }

private:
    void Prune(Clock::time_point now, Clock::duration interval)
    {
        if (m_last.size() < 64)
            return;
        // An entry this old would hold no report back, so dropping it changes no decision.
        std::erase_if(m_last, [&](const auto& entry) { return now - entry.second >= interval; });
    }

    std::mutex m_mutex;
    std::unordered_map<const void*, Clock::time_point> m_last;
};

Pacer& ThePacer()
{
    static Pacer pacer;
    return pacer;
}

// The report being delivered on this thread, unscaled; null outside OnProgress.
struct FullCounts {
    std::uint64_t progress;
    std::uint64_t maximum;
};
thread_local const FullCounts* t_pDelivering = nullptr;

} // namespace

HRESULT ProgressReports::Report(ULONG statusCode, std::uint64_t progress, std::uint64_t maximum)
{
    if (!m_callback || !ThePacer().TryTake(m_callback, false))
        return S_OK;
    return Send(statusCode, progress, maximum);
}

HRESULT ProgressReports::ReportEnd(std::uint64_t size)
{
    // A transfer that has sent nothing is paced here too, so a short one may end unreported.
    if (!m_callback || !ThePacer().TryTake(m_callback, m_sentAny))
        return S_OK;
    return Send(BINDSTATUS_ENDDOWNLOADDATA, size, size);
}

HRESULT ProgressReports::Send(ULONG statusCode, std::uint64_t progress, std::uint64_t maximum)
{
    m_sentAny = true;
    const auto [scaledProgress, scaledMaximum] = UrlmonScaleProgress(progress, maximum);
    const FullCounts counts{progress, maximum};
    t_pDelivering = &counts;
    const HRESULT hr = m_callback->OnProgress(scaledProgress, scaledMaximum, statusCode, m_statusText);
    // counts lives in this stack frame, so the pointer must not outlast the call.
    t_pDelivering = nullptr;
    // Only E_ABORT cancels; any other failure from the callback is ignored.
    return hr == E_ABORT ? E_ABORT : S_OK;
}

} // namespace urlmon

void SetProgressReportIntervalForTesting(std::chrono::milliseconds interval)
{
    urlmon::g_intervalMs.store(interval.count());
    urlmon::ThePacer().Forget();
}

BOOL UrlmonGetProgressBytes(ULONGLONG* pullProgress, ULONGLONG* pullProgressMax)
{
    const urlmon::FullCounts* pCounts = urlmon::t_pDelivering;
    // On FALSE the outputs stay untouched.
    if (!pCounts || !pullProgress || !pullProgressMax)
        return FALSE;
    *pullProgress = pCounts->progress;
    *pullProgressMax = pCounts->maximum;
    return TRUE;
}

std::pair<ULONG, ULONG> UrlmonScaleProgress(std::uint64_t progress, std::uint64_t maximum)
{
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    // Progress of 3 GiB out of 6 GiB takes two shifts, giving 768 MiB out of 1.5 GiB; the bits
    // shifted out are lost.
    while (progress >= kLimit || maximum >= kLimit) {
        progress >>= 1;
        maximum >>= 1;
    }
    return {static_cast<ULONG>(progress), static_cast<ULONG>(maximum)};
}
