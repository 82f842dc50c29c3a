// For tests: thread creation that fails on request.
#pragma once

#include "Threads.h"

// Makes every later CreateThread fail as if the system refused.
void SetThreadCreationFailsForTesting(bool fails);
