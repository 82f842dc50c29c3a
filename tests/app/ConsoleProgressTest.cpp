/*
 * Checks the console progress line at two levels: the text that FormatLine builds from byte
 * counts, a total, elapsed seconds and a width, and the characters a progress object writes to a
 * stream. The second part writes to a temporary file, once with the terminal flag off and once on,
 * and Captured reads the file back so that the carriage returns and newlines can be compared too.
 */
#include "CConsoleProgress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct LineRow {
    const char* name;
    unsigned long long bytes;
    unsigned long long total;
    double seconds;
    size_t width;
    const char* line;
};

class ConsoleProgressLine : public ::testing::TestWithParam<LineRow> {};

TEST_P(ConsoleProgressLine, Formats)
{
    const LineRow& row = GetParam();
    EXPECT_EQ(CConsoleProgress::FormatLine("File: 2 of 5", row.bytes, row.total, row.seconds, row.width), row.line);
}

// Half is 1 MiB of 2 MiB in 0.5 s: 10 of 20 marks, 50% and 2.0 MiB/s. A total of 0 leaves bar and
// percentage blank; 400 of 300 bytes stops at 100% while the counts stay as given. At width 30 the
// line is cut to 29 characters.
const LineRow kLineRows[] = {
    {"NothingYet", 0, 0, 0.0, 80, "File: 2 of 5 [                    ]      0 B"},
    {"Half", 1024 * 1024, 2 * 1024 * 1024, 0.5, 80,
     "File: 2 of 5 [##########          ]  50% 1.0 MiB / 2.0 MiB  2.0 MiB/s"},
    {"Whole", 300, 300, 1.0, 80, "File: 2 of 5 [####################] 100% 300 B / 300 B  300 B/s"},
    {"UnknownSize", 5000, 0, 2.0, 80, "File: 2 of 5 [                    ]      4.9 KiB  2.4 KiB/s"},
    {"MoreThanDeclared", 400, 300, 1.0, 80, "File: 2 of 5 [####################] 100% 400 B / 300 B  400 B/s"},
    {"NarrowTerminal", 1024 * 1024, 2 * 1024 * 1024, 0.5, 30, "File: 2 of 5 [##########     "},
};

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleProgressLine, ::testing::ValuesIn(kLineRows),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Captured(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    // An int keeps EOF apart from a 0xFF byte.
    for (int ch; (ch = std::fgetc(file)) != EOF;)
        text += static_cast<char>(ch);
    return text;
}

TEST(ConsoleProgress, WithoutATerminalEachCountIsOnePlainLine)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    CConsoleProgress progress(out, FALSE);
    progress.ShowProgress();
    progress.SetStatusText(u"File: 1 of 2");
    progress.SetProgress(10, 100, 0, nullptr);
    progress.SetStatusText(u"File: 2 of 2");
    progress.HideProgress();
    EXPECT_EQ(Captured(out), "File: 1 of 2\nFile: 2 of 2\n");
    std::fclose(out);
}

TEST(ConsoleProgress, OnATerminalOneLineIsRewrittenAndWipedThenEnded)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    CConsoleProgress progress(out, TRUE);
    progress.SetStatusText(u"File: 1 of 2");
    progress.SetProgress(1024 * 1024, 2 * 1024 * 1024, 0, nullptr);
    progress.SetStatusText(u"File: 2 of 2");
    progress.HideProgress();
    // The second call must not end the line again.
    progress.HideProgress();
    const std::string text = Captured(out);
    std::fclose(out);

    // The first newline is also the last character.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, ended once: " << text;
    // Each redraw starts at the line's beginning; a shorter one wipes the longer one before it.
    size_t draws = 0;
    std::string last;
    size_t longest = 0;
    for (size_t pos = 0; (pos = text.find('\r', pos)) != std::string::npos; ++pos) {
        const size_t end = text.find_first_of("\r\n", pos + 1);
        last = text.substr(pos + 1, end - pos - 1);
        longest = std::max(longest, last.size());
        ++draws;
    }
    // One draw for each status text and one for the progress.
    EXPECT_EQ(draws, 3u);
    EXPECT_EQ(last.rfind("File: 2 of 2 [", 0), 0u) << last;
    EXPECT_EQ(last.size(), longest) << "the last draw covers the longer line before it";
}

} // namespace
