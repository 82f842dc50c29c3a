// libcurl easy handles kept per calling thread: the thread that started the
// transfer's worker and waits for it (or the transferring thread itself when
// no layer thread started it). A handle keeps its own connection cache, so
// one caller's workers, one after another, reuse a keep-alive connection,
// while two callers that transfer at the same time (the catalogue thread and
// a job) never share one: libcurl does not allow that. A caller's handles
// are freed when the caller's thread ends.
#pragma once

#include "WinTypes.h"

#include <curl/curl.h>

namespace urlmon {

// Takes the caller's idle handle (reset to defaults, its connections kept),
// or a fresh one when the caller's handles are all in use; gives it back on
// destruction. Get() is null when libcurl could not make a handle.
class CallerEasyHandle {
public:
    CallerEasyHandle();
    ~CallerEasyHandle();
    CallerEasyHandle(const CallerEasyHandle&) = delete;
    CallerEasyHandle& operator=(const CallerEasyHandle&) = delete;

    CURL* Get() const { return m_easy; }

private:
    DWORD m_caller;
    CURL* m_easy;
};

} // namespace urlmon
