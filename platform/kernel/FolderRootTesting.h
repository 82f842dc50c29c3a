// Seams for tests of rooted folders: the size limit of the temporary folder
// lowered so a test need not send 256 MiB, the portable walk in place of
// openat2, and a trace of the calls that make a job's files durable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// 0 restores kMaxTempFileBytes.
void SetTempFileLimitForTesting(std::uint64_t bytes);

// True: resolve beneath roots with the walk that stands in where the kernel
// has no openat2; false: the normal choice.
void ForceRootWalkForTesting(bool force);

// Called with ("rename", target path) after each file is put in place under
// its name (renamed, or an unnamed file linked) and with
// ("sync", root path) after each flush of a root; null removes the trace.
void SetFileCallTraceForTesting(std::function<void(std::string_view call, const std::string& path)> trace);
