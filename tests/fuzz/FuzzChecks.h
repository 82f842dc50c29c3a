// The checks behind each fuzz target, shared with the regression test of the
// main build: each takes arbitrary bytes, drives the real code, and returns
// an empty string when every property held, or what broke.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The catalogue's line reader with the field rule, compared with a model of
// the format written from its rules (bytes as characters, LF ends a line, CR
// before LF dropped, 0x1A ends the text, '#' at position 0 is a comment).
std::string CheckLineReader(const std::uint8_t* data, std::size_t size);

// The bytes as a manifest's local path: if the containment check accepts it,
// the folders it names are created below a scratch folder that is a root and
// holds links leading out of it, and nothing may appear outside that folder;
// an accepted path must also resolve inside it.
std::string CheckPathContainment(const std::uint8_t* data, std::size_t size);

// The bytes as a picture file: loading fails or gives a bitmap within the
// layer's limits, at its own size and stretched.
std::string CheckLoadImage(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
