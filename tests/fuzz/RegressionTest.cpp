// Every seed and every input a fuzzer once broke the code with, run through
// the same checks in the normal build.
#include "BuildPaths.h"
#include "FuzzChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Check = std::string (*)(const std::uint8_t*, std::size_t);

// name is both the input folder's name and the test's suffix, so it must be a valid folder name
// made of letters, digits and underscores.
struct Target {
    const char* name;
    Check check;
};

// GoogleTest finds this by argument lookup and prints the name instead of the struct's raw bytes.
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

class FuzzRegressionTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegressionTest, EverySeedAndEveryKeptCrashPasses)
{
    const Target& target = GetParam();
    std::size_t inputs = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(buildpaths::kFuzzFolder) / folder / target.name;
        // Either folder may be missing, for example when a target has no kept crashes.
        if (!fs::exists(dir))
            continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().filename().string().front() == '.')
                continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            // Stream buffer iterators read each byte as it is, without skipping white space; the
            // empty braces are the end iterator.
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(target.check(bytes.data(), bytes.size()), "");
            ++inputs;
        }
    }
    // Without this, a wrong folder path would pass with no input checked.
    EXPECT_GT(inputs, 0u) << "no seed found for " << target.name;
}

// A new target needs an entry here and at least one input in its folder.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest,
                         ::testing::Values(Target{"line_reader", fuzz::CheckLineReader},
                                           Target{"path_containment", fuzz::CheckPathContainment},
                                           Target{"load_image", fuzz::CheckLoadImage}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
