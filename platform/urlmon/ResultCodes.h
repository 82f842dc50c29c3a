// Where a failure's cause becomes the one HRESULT the caller sees: libcurl
// codes, HTTP statuses and local file errors.
#pragma once

#include "UrlMon.h"

#include <curl/curl.h>

namespace urlmon {

HRESULT HResultFromCurl(CURLcode code);
// For a final response that is not 2xx.
HRESULT HResultFromHttpStatus(long status);
HRESULT HResultFromErrno(int error);

} // namespace urlmon
