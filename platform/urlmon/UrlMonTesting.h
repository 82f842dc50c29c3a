// Seams for the tests and benchmarks of the URL download: shorter limits so
// stalls fail fast, and the report pacing. The program itself never calls
// these.
#pragma once

#include "UrlMon.h"

#include <chrono>

// Connect timeout and the low-speed limit (a transfer slower than
// lowSpeedBytes per second for lowSpeedSeconds fails with
// INET_E_CONNECTION_TIMEOUT). Defaults: 30 s, 1024 bytes/s, 60 s.
void SetDownloadTimeoutsForTesting(long connectSeconds, long lowSpeedBytes, long lowSpeedSeconds);
// Only the low-speed window shortened; the program's own rate holds.
void SetDownloadLowSpeedTimeForTesting(long lowSpeedSeconds);
void RestoreDownloadTimeoutsForTesting();

// Shortest interval between two reports to one callback object (default
// 40 ms); zero lets every report through. Forgets earlier reports, so a new
// callback at a reused address starts afresh.
void SetProgressReportIntervalForTesting(std::chrono::milliseconds interval);

// True: downloads write into named files beside their targets, as on a file
// system without unnamed files; false: the normal choice.
void UseNamedPartialFilesForTesting(bool namedOnly);
