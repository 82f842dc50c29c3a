// The progress reports of one transfer. Reports to one callback object are
// at least an interval apart across all transfers (so a manifest of many
// small files costs the dialog a few dozen reports a second, not one per
// file), except that a transfer that reported anything always reports its
// end. Sizes are scaled to 31 bits.
#pragma once

#include "UrlMon.h"

#include <cstdint>
#include <utility>

// {progress, maximum} as OnProgress receives them: both shifted right by the
// same amount until each is below 2^31, so their ratio holds.
std::pair<ULONG, ULONG> UrlmonScaleProgress(std::uint64_t progress, std::uint64_t maximum);

namespace urlmon {

class ProgressReports {
public:
    ProgressReports(IBindStatusCallback* callback, LPCWSTR statusText)
        : m_callback(callback), m_statusText(statusText)
    {
    }

    // E_ABORT when the callback cancels, S_OK otherwise (also when paced out).
    HRESULT Report(ULONG statusCode, std::uint64_t progress, std::uint64_t maximum);
    HRESULT ReportEnd(std::uint64_t size);

private:
    HRESULT Send(ULONG statusCode, std::uint64_t progress, std::uint64_t maximum);

    IBindStatusCallback* m_callback;
    LPCWSTR m_statusText;
    bool m_sentAny = false;
};

} // namespace urlmon
