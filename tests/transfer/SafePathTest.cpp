#include "SafePath.h"

#include <gtest/gtest.h>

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

} // namespace
