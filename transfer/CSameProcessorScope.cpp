#include "CSameProcessorScope.h"
#include "SameProcessorTesting.h"

#include "Threads.h"

#include <atomic>

namespace {

// A small file takes a fraction of a millisecond; one that takes longer
// gains nothing from sharing a processor with the job. In milliseconds.
constexpr std::chrono::milliseconds::rep kShortFileMs = 20;
constexpr std::chrono::milliseconds::rep kPlacementLastsMs = 1000;
std::atomic<std::chrono::milliseconds::rep> g_shortFileMs{kShortFileMs};
std::atomic<std::chrono::milliseconds::rep> g_placementLastsMs{kPlacementLastsMs};

thread_local CSameProcessorScope* t_pScope = nullptr;

} // namespace

CSameProcessorScope::CSameProcessorScope() : m_pOuter(t_pScope) { t_pScope = this; }

CSameProcessorScope::~CSameProcessorScope()
{
    Free();
    t_pScope = m_pOuter;
}

DWORD_PTR CSameProcessorScope::ForNextWorker() { return t_pScope ? t_pScope->Place() : 0; }

void CSameProcessorScope::FileEnded(std::chrono::steady_clock::duration took)
{
    if (t_pScope)
        t_pScope->m_bLastFileShort = took < std::chrono::milliseconds(g_shortFileMs.load());
}

void CSameProcessorScope::Leave()
{
    Free();
    m_bLeft = true;
}

DWORD_PTR CSameProcessorScope::Place()
{
    if (m_bLeft)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (!m_bLastFileShort || (m_dwPinned != 0 && now - m_pinnedSince >= std::chrono::milliseconds(g_placementLastsMs.load()))) {
        // This file runs free: the scheduler places both threads again.
        Free();
        return 0;
    }
    if (m_dwPinned == 0) {
        const DWORD processor = GetCurrentProcessorNumber();
        if (processor >= sizeof(DWORD_PTR) * 8)
            return 0;
        const DWORD_PTR dwHere = DWORD_PTR{1} << processor;
        const DWORD_PTR dwBefore = SetThreadAffinityMask(GetCurrentThread(), dwHere);
        if (dwBefore == 0)
            return 0;
        m_dwFree = dwBefore;
        m_dwPinned = dwHere;
        m_pinnedSince = now;
    }
    return m_dwPinned;
}

void CSameProcessorScope::Free()
{
    if (m_dwPinned == 0)
        return;
    // The set it had: one a user gave it meanwhile (taskset) stays, the layer sees to that.
    SetThreadAffinityMask(GetCurrentThread(), m_dwFree);
    m_dwPinned = 0;
}

void SetSameProcessorTimesForTesting(std::chrono::milliseconds shortFile, std::chrono::milliseconds placementLasts)
{
    g_shortFileMs = shortFile.count();
    g_placementLastsMs = placementLasts.count();
}

void RestoreSameProcessorTimesForTesting()
{
    g_shortFileMs = kShortFileMs;
    g_placementLastsMs = kPlacementLastsMs;
}
