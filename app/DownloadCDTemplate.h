// Dialog template 1021, "DownloadCD": the main dialog registers it before its
// first use, as a resource script would have listed it.
#pragma once

#include "DialogTemplate.h"

extern const DialogTemplate g_downloadCDTemplate;
