// The download job's progress sink on a terminal or in a script: "File: i of
// n" for each file. On a terminal the line is rewritten in place with a
// progress bar, the file's bytes and the rate; elsewhere each count is one
// plain line. Status texts come from the job's thread, progress from the
// transfer's worker; both may arrive at any time.
#pragma once

#include "IDownloadProgressDlg.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

class CConsoleProgress : public IDownloadProgressDlg {
public:
    CConsoleProgress(std::FILE* pOut, BOOL bTerminal);

    void HideProgress() override;
    void ShowProgress() override;
    void SetProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, LPCWSTR szStatusText) override;
    void SetStatusText(CString strText) override;
    // Kept for the failure's message, which writes it after its own texts.
    void SetFailureReason(CString strReason) override;
    // The reason told since the last call, then none.
    CString TakeFailureReason();

    // Ends the line being rewritten, so that the next text starts on a line
    // of its own.
    void EndLine();

    // The in-place line for these values; the rate is left out while nothing
    // has arrived for a measurable time.
    static std::string FormatLine(const std::string& strStatus, unsigned long long nBytes,
                                  unsigned long long nTotal, double dSeconds, size_t nWidth);

private:
    void DrawLocked();

    using Clock = std::chrono::steady_clock;

    std::mutex m_mutex;
    std::FILE* m_pOut;
    const BOOL m_bTerminal;
    std::string m_strStatus;
    unsigned long long m_nBytes = 0;
    unsigned long long m_nTotal = 0;
    Clock::time_point m_fileStart;
    size_t m_nDrawn = 0;
    BOOL m_bLineOpen = FALSE;
    CString m_strFailureReason;
};
