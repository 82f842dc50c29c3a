// The model-based test of containment and atomicity. Each seed makes one
// case (CaseGenerator.h), runs it through its door (CaseRunner.h) and checks
// every promise against the snapshot taken before it (Invariants.h). A fixed
// set of seeds runs with the other tests; by hand any seed and count:
//   model_tests --seed N --iterations M [--show]
// A failing case prints its seed and its whole reproduction; --show prints
// every case so.
#include "CaseCheck.h"
#include "CaseGenerator.h"
#include "Shrinker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace model;

// Seeds 1 .. kBlocks * kBlockSize, in blocks that run side by side.
constexpr std::uint64_t kBlocks = 4;
constexpr std::uint64_t kBlockSize = 16;
// Whole reproductions printed per test; the rest get a line each.
constexpr int kFullReports = 5;
// Of those, the first is made small first, with at most so many runs.
constexpr int kShrunkReports = 1;
constexpr int kShrinkRuns = 30;

std::string g_program;
bool g_show = false;

struct Tally {
    int cases = 0;
    int failing = 0;
    std::map<std::string, int> byEnd;
    std::map<std::string, int> byInvariant;

    std::string Summary() const
    {
        std::ostringstream out;
        out << cases << " generated cases, " << failing << " breaking a promise;";
        for (const auto& [end, n] : byEnd)
            out << " " << end << ": " << n;
        for (const auto& [invariant, n] : byInvariant)
            out << "; [" << invariant << "] in " << n;
        return out.str();
    }
};

std::string EndOf(const ModelCase& c, const Outcome& o)
{
    const char* door = c.door.door == Door::Program ? "program" : "in process";
    const char* how = o.signalled                                                   ? "signalled"
                      : o.messages.size() == 1 && o.messages[0] == "Download complete" ? "complete"
                                                                                      : "failed";
    return std::string(door) + " " + how;
}

void RunSeeds(std::uint64_t first, std::uint64_t count)
{
    Tally tally;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const ModelCase c = GenerateCase(seed);
        const CheckedCase checked =
            CheckCase(c, g_program + " --seed " + std::to_string(seed) + " --iterations 1");
        ++tally.cases;
        ++tally.byEnd[EndOf(c, checked.outcome)];
        if (g_show)
            std::printf("%s\n", checked.reproduction.c_str());
        if (checked.violations.empty())
            continue;
        std::set<std::string> kinds;
        for (const Violation& v : checked.violations)
            kinds.insert(v.invariant);
        for (const std::string& kind : kinds)
            ++tally.byInvariant[kind];
        if (++tally.failing <= kShrunkReports) {
            const ModelCase small = Shrink(c, checked, kShrinkRuns);
            ADD_FAILURE() << checked.reproduction << "\nthe same promise broken by a smaller case:\n"
                          << CheckCase(small, "built from the listing below").reproduction;
        } else if (tally.failing <= kFullReports) {
            ADD_FAILURE() << checked.reproduction;
        } else {
            std::string line;
            for (const std::string& kind : kinds)
                line += " [" + kind + "]";
            const Violation& first = checked.violations.front();
            ADD_FAILURE() << "seed " << seed << " (" << DoorName(c.door) << ") breaks" << line << ", first ["
                          << first.invariant << "] " << Shorten(first.detail);
        }
    }
    std::printf("%s\n", tally.Summary().c_str());
    ::testing::Test::RecordProperty("generated_cases", tally.cases);
}

class SeedBlock : public ::testing::Test {
public:
    SeedBlock(std::uint64_t first, std::uint64_t count) : m_first(first), m_count(count) {}
    void TestBody() override { RunSeeds(m_first, m_count); }

private:
    std::uint64_t m_first;
    std::uint64_t m_count;
};

void Register(const std::string& name, std::uint64_t first, std::uint64_t count)
{
    ::testing::RegisterTest("GeneratedCases", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [=]() -> ::testing::Test* { return new SeedBlock(first, count); });
}

// Takes "--flag N" or "--flag=N" out of argv; false when absent.
bool TakeNumber(int& argc, char** argv, const char* flag, std::uint64_t& value)
{
    const std::size_t length = std::strlen(flag);
    for (int i = 1; i < argc; ++i) {
        const char* text = nullptr;
        int used = 1;
        if (std::strcmp(argv[i], flag) == 0 && i + 1 < argc) {
            text = argv[i + 1];
            used = 2;
        } else if (std::strncmp(argv[i], flag, length) == 0 && argv[i][length] == '=') {
            text = argv[i] + length + 1;
        } else {
            continue;
        }
        char* end = nullptr;
        value = std::strtoull(text, &end, 10);
        if (*text == '\0' || *end != '\0') {
            std::fprintf(stderr, "%s takes a number, not '%s'\n", flag, text);
            std::exit(2);
        }
        for (int j = i; j + used <= argc; ++j)
            argv[j] = argv[j + used];
        argc -= used;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    g_program = argv[0];
    std::uint64_t seed = 1, iterations = 1;
    const bool bySeed = TakeNumber(argc, argv, "--seed", seed);
    const bool byCount = TakeNumber(argc, argv, "--iterations", iterations);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show") == 0) {
            g_show = true;
            for (int j = i; j < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (iterations == 0) {
        std::fprintf(stderr, "--iterations takes a count of at least 1\n");
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (bySeed || byCount) {
        // By hand, the seeds asked for and nothing else.
        if (::testing::GTEST_FLAG(filter) == "*")
            ::testing::GTEST_FLAG(filter) = "GeneratedCases.*";
        Register("Seeds_" + std::to_string(seed) + "_to_" + std::to_string(seed + iterations - 1), seed, iterations);
    } else {
        for (std::uint64_t b = 0; b < kBlocks; ++b) {
            const std::uint64_t first = 1 + b * kBlockSize;
            Register("Seeds_" + std::to_string(first) + "_to_" + std::to_string(first + kBlockSize - 1), first,
                     kBlockSize);
        }
    }
    return RUN_ALL_TESTS();
}
