// Sizes the layer holds files to, in one place so that the transfer into the
// temporary folder and the bitmap reader agree.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest body the layer takes into the temporary folder (catalogue,
// manifests, pictures), and the largest bitmap file it reads: a server cannot
// fill the disk or the memory with an endless or huge answer.
inline constexpr std::uint64_t kMaxTempFileBytes = 256ull * 1024 * 1024;

// The longest name of one level the usual file systems take (NAME_MAX), and
// the longest path one file call takes (PATH_MAX, its NUL included): files
// beneath a root are reached by their folder's path below the root.
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxPathBytes = 4096;
