// What all transfers of the process share: libcurl's one-time global set-up,
// a connection and DNS cache (so one worker after another reuses a keep-alive
// connection), the time limits, and the sticky abort.
#pragma once

#include <curl/curl.h>

namespace urlmon {

// Initialises libcurl once per process and returns the shared cache.
CURLSH* SharedCache();

struct TimeLimits {
    long connectSeconds;
    long lowSpeedBytes;
    long lowSpeedSeconds;
};
TimeLimits CurrentTimeLimits();

bool AbortRequested();

} // namespace urlmon
