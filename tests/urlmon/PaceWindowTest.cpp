#include "PaceWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using urlmon::PaceWindow;
using namespace std::chrono_literals;

// Each row: what the body had received at each look, one second apart, and
// the first look (0-based) at which the pace must be judged lost, -1 for none.
struct PaceLookRow {
    const char* name;
    std::vector<std::int64_t> received;
    int lostAt;
};

TEST(PaceWindowTest, JudgesTheAverageOfEachWindow)
{
    // 1 KiB/s over windows of 3 s: at least 3072 bytes in each.
    const PaceLookRow rows[] = {
        {"steady above the limit", {0, 1100, 2200, 3300, 4400, 5500, 6600}, -1},
        {"a burst a second, below on average", {900, 1800, 2700, 3600, 4500, 5400, 6300}, 6},
        {"one large burst, then nothing", {0, 100000, 100000, 100000, 100000, 100000, 100000}, 6},
        {"nothing at all", {0, 0, 0, 0}, 3},
        {"exactly the limit", {0, 1024, 2048, 3072, 4096, 5120, 6144}, -1},
    };
    for (const PaceLookRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto start = PaceWindow::Clock::time_point{} + 1h;
        PaceWindow pace(1024, 3, start);
        int lost = -1;
        for (std::size_t i = 0; i < row.received.size() && lost < 0; ++i) {
            if (!pace.Keeps(row.received[i], start + std::chrono::seconds(i)))
                lost = static_cast<int>(i);
        }
        EXPECT_EQ(lost, row.lostAt);
    }
}

TEST(PaceWindowTest, AWindowOfNoLengthNeverJudges)
{
    PaceWindow pace(1024, 0);
    EXPECT_TRUE(pace.Keeps(0, PaceWindow::Clock::now() + 1h));
}

} // namespace
