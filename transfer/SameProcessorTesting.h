// For tests: the times that decide when a job keeps its workers beside its
// thread, so a test under any load knows which files are short.
#pragma once

#include <chrono>

// Defaults: a file under 20 ms is short; a placement lasts a second.
void SetSameProcessorTimesForTesting(std::chrono::milliseconds shortFile, std::chrono::milliseconds placementLasts);
// Back to the defaults.
void RestoreSameProcessorTimesForTesting();
