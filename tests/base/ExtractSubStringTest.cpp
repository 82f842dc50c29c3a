/*
 * Checks AfxExtractSubString, which copies the field with a given zero-based number out of a
 * separated line and returns whether that field exists.
 */
#include "ExtractSubString.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    const char16_t* line;
    int field;
    const char16_t* expected;
    // Tells an empty field from a missing one: a;b; has an empty field 2, while a;b;c;d has no
    // field 4. Both leave empty text.
    BOOL found;
};

TEST(ExtractSubStringTest, FieldsAreCountedBySeparatorsFromTheStart)
{
    const FieldCase cases[] = {
        {u"a;b;c;d", 0, u"a", TRUE},
        {u"a;b;c;d", 3, u"d", TRUE},
        {u"a;b;c;d", 4, u"", FALSE},
        {u"Tessaline", 0, u"Tessaline", TRUE},
        {u"Tessaline", 1, u"", FALSE},
        {u"a;;c", 1, u"", TRUE},
        {u";b", 0, u"", TRUE},
        {u"a;b;", 2, u"", TRUE},
        {u" a ; \"b\" ", 1, u" \"b\" ", TRUE},
        {u"a;b\r", 1, u"b\r", TRUE},
        {u"a;b;c;d;e;f", 3, u"d", TRUE},
        {u"", 0, u"", TRUE},
        {u"", 2, u"", FALSE},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(CString(c.line).ToUtf8() + " field " + std::to_string(c.field));
        // Starts with old text, so a missing field must be seen to clear the output.
        CString out(u"stale");
        EXPECT_EQ(AfxExtractSubString(out, c.line, c.field, u';'), c.found);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ExtractSubStringTest, AStringWithNulCharactersIsSplitWhole)
{
    // The explicit length of 5 carries the text past the NUL; field 0 is then a, NUL and x, three
    // characters.
    const CString line(std::u16string(u"a\0x;b", 5));
    CString out;
    EXPECT_TRUE(AfxExtractSubString(out, line, 1, u';'));
    EXPECT_EQ(out, u"b");
    EXPECT_TRUE(AfxExtractSubString(out, line, 0, u';'));
    EXPECT_EQ(out.GetLength(), 3);
}

} // namespace
