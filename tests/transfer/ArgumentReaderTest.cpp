/*
 * Runs CArgumentReader over small argument lists and checks the name, whole text and value it
 * reports. Each table row is one test: the loop turns every argument into a line of text, and the
 * lines must match the row's, in order.
 */
#include "CArgumentReader.h"
#include "RowName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct ReaderRow {
    const char* name;
    // Has no closing null pointer, so the count passed along marks the end.
    std::vector<const char*> argv;
    int first;
    // Each argument as "name (argument)", and for --to the value it takes
    // (":value", or ":none" when there is none).
    std::vector<std::string> read;
};

// gtest finds this by argument-dependent lookup, so it must stay in ReaderRow's namespace.
void PrintTo(const ReaderRow& row, std::ostream* out) { *out << row.name; }

const ReaderRow kReaderRows[] = {
    {"a value after the name", {"--to", "/x"}, 0, {"--to (--to):/x"}},
    {"a value joined with equals", {"--to=/x"}, 0, {"--to (--to=/x):/x"}},
    {"an empty joined value", {"--to="}, 0, {"--to (--to=):"}},
    {"only the first equals splits", {"--to=a=b"}, 0, {"--to (--to=a=b):a=b"}},
    {"no value at the end", {"--to"}, 0, {"--to (--to):none"}},
    {"a joined value is not the next argument's", {"--to=a", "b"}, 0, {"--to (--to=a):a", "b (b)"}},
    {"an unknown joined option keeps its whole text", {"--fast=1", "x"}, 0, {"--fast (--fast=1)", "x (x)"}},
    {"one dash does not split", {"-t=x"}, 0, {"-t=x (-t=x)"}},
    {"a plain argument does not split", {"a=b"}, 0, {"a=b (a=b)"}},
    {"a leading equals does not split", {"=x"}, 0, {"=x (=x)"}},
    {"reading starts at the first asked for", {"check", "--to", "y"}, 1, {"--to (--to):y"}},
};

class ArgumentReaderTest : public ::testing::TestWithParam<ReaderRow> {};

TEST_P(ArgumentReaderTest, ReadsEachArgumentAndItsValue)
{
    const ReaderRow& row = GetParam();
    CArgumentReader reader(static_cast<int>(row.argv.size()), row.argv.data(), row.first);
    std::vector<std::string> read;
    while (reader.Next()) {
        std::string text = reader.GetName().ToUtf8() + " (" + reader.GetArgument().ToUtf8() + ")";
        if (reader.GetName() == u"--to") {
            CString strValue;
            // TakeValue uses up a separate value: "--to", "/x" gives one line, while "--to=a", "b"
            // leaves "b" for the next turn.
            text += reader.TakeValue(strValue) ? ":" + strValue.ToUtf8() : ":none";
        }
        read.push_back(text);
    }
    EXPECT_EQ(read, row.read);
    EXPECT_FALSE(reader.Next()) << "stays at the end";
}

// gtest needs these names unique, so no two rows may convert to the same one.
INSTANTIATE_TEST_SUITE_P(Rows, ArgumentReaderTest, ::testing::ValuesIn(kReaderRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
