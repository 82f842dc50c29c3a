// Layer-internal: turns the bytes of a Windows bitmap file into an RGB32
// image. The headers are checked here before any decoder sees them, so the
// memory a file can cost is bounded by the limits below, whatever its bytes.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace bmp {

inline constexpr std::int64_t kMaxSide = 32768;
// 128 MiB once decoded to 32 bits per pixel.
inline constexpr std::int64_t kMaxPixels = 32ll * 1024 * 1024;
// Bytes of a file worth reading: the largest picture above stored uncompressed
// plus its headers and palette.
inline constexpr std::int64_t kMaxFileBytes = kMaxPixels * 4 + 64 * 1024;

// A null image unless data is a complete, acceptable bitmap file.
QImage Decode(const unsigned char* data, std::size_t size);

} // namespace bmp
