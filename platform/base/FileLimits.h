// Sizes the layer holds files to, in one place so that the transfer into the
// temporary folder and the bitmap reader agree.
#pragma once

#include <cstdint>

// The largest body the layer takes into the temporary folder (catalogue,
// manifests, pictures), and the largest bitmap file it reads: a server cannot
// fill the disk or the memory with an endless or huge answer.
inline constexpr std::uint64_t kMaxTempFileBytes = 256ull * 1024 * 1024;
