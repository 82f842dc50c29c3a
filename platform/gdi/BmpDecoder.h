// Layer-internal: turns the bytes of a Windows bitmap file into an RGB32
// image. The headers are checked here before any decoder sees them, so the
// memory a file can cost is bounded by the limits below, whatever its bytes.
#pragma once

#include "FileLimits.h"

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace bmp {

// Whatever the file's size: a compressed bitmap of a few KiB may claim the
// largest picture, so the sides and the count bound the memory (64 MiB at
// 32 bits per pixel), not the file. 16 megapixels are 500 times what the
// 225 x 125 picture box shows.
inline constexpr std::int64_t kMaxSide = 16384;
inline constexpr std::int64_t kMaxPixels = 16ll * 1024 * 1024;
// Bytes of a file worth reading: the limit of the temporary folder the
// pictures arrive in, so a picture that arrived whole can be read.
inline constexpr std::int64_t kMaxFileBytes = static_cast<std::int64_t>(kMaxTempFileBytes);
// The largest picture fits stored uncompressed at 24 bits, headers included.
static_assert(kMaxPixels * 3 + 64 * 1024 <= kMaxFileBytes);

// A null image unless data is a complete, acceptable bitmap file.
QImage Decode(const unsigned char* data, std::size_t size);
// The same for a regular file open for reading, read in pieces: the file is
// never held whole beside the picture it becomes.
QImage DecodeFile(int fd);

} // namespace bmp
