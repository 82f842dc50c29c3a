#include "SafePath.h"

#include "RowName.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

TEST(SafePathTest, OnlyPathsThatStayBelowTheFolderPass)
{
    struct Row {
        std::u16string path;
        bool inside;
    };
    const Row rows[] = {
        {u"readme.txt", true},
        {u"docs\\manual\\chapter1.md", true},
        {u"docs/manual/chapter1.md", true},
        {u"a\\..\\b.txt", true},
        {u"a\\b\\..\\..\\c", true},
        {u".\\x", true},
        {u"", true},
        {u"a\\\\b", true},
        {u"..", false},
        {u"..\\x", false},
        {u"../x", false},
        {u"a\\..\\..\\x", false},
        {u"a/b/../../../x", false},
        {u"x\\..", true},
        {u"\\etc\\passwd", false},
        {u"/etc/passwd", false},
        {u"C:\\Windows\\x", false},
        {u"C:x", false},
        {u"\\\\server\\share\\x", false},
        {std::u16string(u"ok\0/../../x", 11), false},
        {u"..foo\\bar", true},
        {u"foo..\\bar", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(CString(row.path).ToUtf8());
        EXPECT_EQ(StaysInsideFolder(CString(row.path)), row.inside);
    }
}

struct ResolveRow {
    const char* name;
    std::u16string path;
    bool inside;
    std::u16string resolved; // when inside
};

void PrintTo(const ResolveRow& row, std::ostream* os) { *os << row.name; }

class ResolveInsideFolderTest : public ::testing::TestWithParam<ResolveRow> {};

TEST_P(ResolveInsideFolderTest, DotLevelsAreResolvedOnPaperAndClimbingOutStillFails)
{
    const ResolveRow& row = GetParam();
    CString resolved(u"untouched");
    EXPECT_EQ(ResolveInsideFolder(CString(row.path), resolved), row.inside);
    EXPECT_EQ(StaysInsideFolder(CString(row.path)), row.inside);
    if (row.inside) {
        EXPECT_EQ(resolved.ToUtf8(), CString(row.resolved).ToUtf8());
    }
}

const ResolveRow kResolveRows[] = {
    {"plain path as written", u"docs\\manual/ch1.md", true, u"docs\\manual/ch1.md"},
    {"up one level", u"a\\..\\b.txt", true, u"b.txt"},
    {"up two levels in the middle", u"a\\b\\..\\..\\c\\d.txt", true, u"c\\d.txt"},
    {"forward slashes", u"a/x/../b.txt", true, u"a\\b.txt"},
    {"dot levels", u".\\a\\.\\b.txt", true, u"a\\b.txt"},
    {"empty levels with dots", u"a\\\\..\\b.txt", true, u"b.txt"},
    {"ends in ..: names a folder", u"a\\b\\..", true, u"a\\"},
    {"ends in .. back at the folder", u"a\\..", true, u""},
    {"ends in a separator after a resolved level", u"a\\..\\b\\", true, u"b\\"},
    {"climbs out", u"a\\..\\..\\b.txt", false, u""},
    {"climbs out at once", u"..\\b.txt", false, u""},
    {"absolute", u"\\a\\..\\b.txt", false, u""},
    {"drive", u"C:a\\..\\b.txt", false, u""},
};

INSTANTIATE_TEST_SUITE_P(Rows, ResolveInsideFolderTest, ::testing::ValuesIn(kResolveRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
