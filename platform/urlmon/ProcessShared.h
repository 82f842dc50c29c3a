// What all transfers of the process share: libcurl's one-time global set-up,
// a DNS cache, the time limits, and the shutdown. Connections are not shared
// between callers (CallerHandles.h).
#pragma once

#include <curl/curl.h>

namespace urlmon {

// Initialises libcurl once per process and returns the shared DNS cache.
CURLSH* SharedCache();

struct TimeLimits {
    long connectSeconds;
    long lowSpeedBytes;
    long lowSpeedSeconds;
};
TimeLimits CurrentTimeLimits();

bool AbortRequested();

} // namespace urlmon
