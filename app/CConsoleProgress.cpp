/*
 * Keeps one terminal line current for the running file, or prints just the status texts when the
 * output is no terminal. A new status resets the counts and the clock, a progress report replaces
 * the counts, and both redraw through DrawLocked, which remembers the drawn length for the next
 * wipe. One mutex guards this state and the writing; EndLine has to be called before other text
 * goes to the same terminal.
 */
#include "CConsoleProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr size_t kBarWidth = 20;
constexpr size_t kDefaultWidth = 80;

// Divides by 1024 until the value fits: 1536 gives "1.5 KiB". TiB is the last unit, so larger
// values just grow in front of it.
std::string Bytes(unsigned long long nBytes)
{
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double dValue = static_cast<double>(nBytes);
    size_t nUnit = 0;
    while (dValue >= 1024.0 && nUnit + 1 < std::size(kUnits)) {
        dValue /= 1024.0;
        ++nUnit;
    }
    char text[32];
    if (nUnit == 0)
        std::snprintf(text, sizeof text, "%llu B", nBytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", dValue, kUnits[nUnit]);
    return text;
}

// Asked again for every draw, so a resized terminal counts from the next one. A reported width of
// 0 falls back to 80.
size_t TerminalWidth(std::FILE* pOut)
{
    winsize size{};
    if (::ioctl(::fileno(pOut), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return kDefaultWidth;
}

} // namespace

CConsoleProgress::CConsoleProgress(std::FILE* pOut, BOOL bTerminal) : m_pOut(pOut), m_bTerminal(bTerminal) {}

void CConsoleProgress::ShowProgress() {}

void CConsoleProgress::HideProgress() { EndLine(); }

void CConsoleProgress::EndLine()
{
    // The mutex is not recursive, so this must not be called with it held. A second call writes
    // nothing.
    const std::lock_guard lock(m_mutex);
    if (m_bLineOpen) {
        std::fputc('\n', m_pOut);
        std::fflush(m_pOut);
        m_bLineOpen = FALSE;
        m_nDrawn = 0;
    }
}

void CConsoleProgress::SetFailureReason(CString strReason)
{
    const std::lock_guard lock(m_mutex);
    m_strFailureReason = strReason;
}

CString CConsoleProgress::TakeFailureReason()
{
    const std::lock_guard lock(m_mutex);
    CString strReason = m_strFailureReason;
    m_strFailureReason.Empty();
    return strReason;
}

void CConsoleProgress::SetStatusText(CString strText)
{
    const std::lock_guard lock(m_mutex);
    m_strStatus = strText.ToUtf8();
    m_nBytes = 0;
    m_nTotal = 0;
    m_fileStart = Clock::now();
    if (!m_bTerminal) {
        std::fprintf(m_pOut, "%s\n", m_strStatus.c_str());
        std::fflush(m_pOut);
        return;
    }
    DrawLocked();
}

void CConsoleProgress::SetProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG /*ulStatusCode*/,
                                   LPCWSTR /*szStatusText*/)
{
    if (!m_bTerminal)
        return;
    // The report's own counts are scaled below 2^31; the line shows real sizes.
    ULONGLONG ullProgress = ulProgress;
    ULONGLONG ullProgressMax = ulProgressMax;
    UrlmonGetProgressBytes(&ullProgress, &ullProgressMax);
    const std::lock_guard lock(m_mutex);
    m_nBytes = ullProgress;
    m_nTotal = ullProgressMax;
    DrawLocked();
}

// The caller must hold m_mutex.
void CConsoleProgress::DrawLocked()
{
    const double dSeconds = std::chrono::duration<double>(Clock::now() - m_fileStart).count();
    std::string strLine = FormatLine(m_strStatus, m_nBytes, m_nTotal, dSeconds, TerminalWidth(m_pOut));
    // Spaces wipe what a longer earlier line left behind.
    const size_t nLength = strLine.size();
    if (nLength < m_nDrawn)
        strLine.append(m_nDrawn - nLength, ' ');
    std::fputc('\r', m_pOut);
    std::fputs(strLine.c_str(), m_pOut);
    std::fflush(m_pOut);
    // The length without the padding: the spaces leave nothing visible to wipe. After a line of
    // 60, one of 52 gets 8 spaces and 52 is stored.
    m_nDrawn = nLength;
    m_bLineOpen = TRUE;
}

std::string CConsoleProgress::FormatLine(const std::string& strStatus, unsigned long long nBytes,
                                         unsigned long long nTotal, double dSeconds, size_t nWidth)
{
    std::string strLine = strStatus;
    std::string strBar(kBarWidth, ' ');
    // As wide as "100%", so the text behind it does not shift once a total is known.
    std::string strPercent = "    ";
    if (nTotal > 0) {
        // Capped, or more bytes than announced would stretch the bar past its 20 cells. For 512 of
        // 2048 bytes, 5 cells are filled and 25% is shown; both round down.
        const unsigned long long nShown = nBytes < nTotal ? nBytes : nTotal;
        strBar.replace(0, static_cast<size_t>(nShown * kBarWidth / nTotal),
                       static_cast<size_t>(nShown * kBarWidth / nTotal), '#');
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3llu%%", nShown * 100 / nTotal);
        strPercent = percent;
    }
    strLine += " [" + strBar + "] " + strPercent + " " + Bytes(nBytes);
    if (nTotal > 0)
        strLine += " / " + Bytes(nTotal);
    // Very short times would give wild rates. 1 MiB after 0.5 seconds shows "2.0 MiB/s".
    if (dSeconds >= 0.05 && nBytes > 0)
        strLine += "  " + Bytes(static_cast<unsigned long long>(static_cast<double>(nBytes) / dSeconds)) + "/s";
    // A line wider than the terminal would wrap, and '\r' would then rewrite only its last part.
    if (nWidth > 1 && strLine.size() > nWidth - 1)
        strLine.resize(nWidth - 1);
    return strLine;
}
