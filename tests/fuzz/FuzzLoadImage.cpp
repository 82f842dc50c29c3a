// libFuzzer entry: see fuzz::CheckLoadImage.
#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string broken = fuzz::CheckLoadImage(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "CheckLoadImage: %s\n", broken.c_str());
        // An abort is what libFuzzer counts as a crash, so it saves the input that broke the
        // check.
        std::abort();
    }
    return 0;
}
