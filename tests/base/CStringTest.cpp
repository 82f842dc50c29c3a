/*
 * Exercises CString through its public interface: printf-like formatting, conversion to and from
 * UTF-8 and Latin-1, searching and cutting, and value semantics. The last test looks at the buffer
 * itself, where an append or assignment may read from the very memory it is about to change. Bad
 * format arguments and a bad index must throw CInvalidArgException, while searches and cuts that
 * run past the end give -1 or whatever text is there.
 */
#include "CString.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(CStringTest, FormatFillsIntegersAndStrings)
{
    struct Row {
        const char* name;
        CString actual;
        const char16_t* expected;
    };
    // Wraps Format, which writes into an existing object, so that each row can be built as an
    // expression.
    auto fmt = [](const char16_t* f, auto... args) {
        CString s;
        s.Format(f, args...);
        return s;
    };
    const Row rows[] = {
        {"status text", fmt(u"File: %d of %d", 1, 12), u"File: 1 of 12"},
        {"negative", fmt(u"%d", -42), u"-42"},
        {"unsigned", fmt(u"%u", 4000000000u), u"4000000000"},
        {"wide literal", fmt(u"[%s]", u"x y"), u"[x y]"},
        {"CString argument", fmt(u"%s\n%s", CString(u"name"), CString(u"C:\\a")), u"name\nC:\\a"},
        {"percent", fmt(u"100%%"), u"100%"},
        {"width", fmt(u"%5d|%-3s|%03d", 42, u"a", 7), u"   42|a  |007"},
        {"non-ascii", fmt(u"%s", u"\u00E9\u4E2D"), u"\u00E9\u4E2D"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.actual, r.expected);
    }
}

// Covers a wrong type both ways round, too few arguments and an unknown conversion; each must
// throw.
TEST(CStringTest, FormatRefusesArgumentsThatDoNotMatch)
{
    CString s;
    EXPECT_THROW(s.Format(u"%d", u"text"), CInvalidArgException);
    EXPECT_THROW(s.Format(u"%s", 3), CInvalidArgException);
    EXPECT_THROW(s.Format(u"%d of %d", 1), CInvalidArgException);
    EXPECT_THROW(s.Format(u"%q", 1), CInvalidArgException);
}

TEST(CStringTest, Utf8ConversionAtTheEdges)
{
    // One character each of two, three and four UTF-8 bytes; the last takes a surrogate pair in
    // UTF-16.
    const CString text(u"caf\u00E9 \u4E2D \U0001F600");
    EXPECT_EQ(text.ToUtf8(), "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80");
    EXPECT_EQ(CString::FromUtf8(text.ToUtf8()), text);
    // Malformed input and lone surrogates become U+FFFD instead of vanishing.
    EXPECT_EQ(CString::FromUtf8("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(CString(std::u16string(1, char16_t(0xD800))).ToUtf8(), "\xEF\xBF\xBD");
    EXPECT_EQ(CString::FromLatin1("\xE9\x01"), u"\u00E9\u0001");
}

TEST(CStringTest, SubstringsAndSearchStayInsideTheString)
{
    const CString s(u"ab\\cd\\e");
    EXPECT_EQ(s.Find(u'\\'), 2);
    EXPECT_EQ(s.Find(u'\\', 3), 5);
    // A start beyond the end finds nothing and does not throw.
    EXPECT_EQ(s.Find(u'\\', 99), -1);
    EXPECT_EQ(s.Find(u"cd"), 3);
    EXPECT_EQ(s.Left(2), u"ab");
    EXPECT_EQ(s.Right(1), u"e");
    EXPECT_EQ(s.Right(99), s);
    EXPECT_EQ(s.Mid(3), u"cd\\e");
    EXPECT_EQ(s.Mid(3, 2), u"cd");
    EXPECT_EQ(s.Mid(99), u"");
    // The text has 7 characters, so 6 is the last valid index.
    EXPECT_THROW(s.GetAt(7), CInvalidArgException);
}

TEST(CStringTest, CopiesAreIndependentValues)
{
    CString a(u"one");
    CString b = a;
    b += u"two";
    EXPECT_EQ(a, u"one");
    EXPECT_EQ(b, u"onetwo");
    EXPECT_TRUE(u"one" == a);
    EXPECT_EQ(CString(u"x") + CString(u"y") + u'z', u"xyz");
    EXPECT_TRUE(CString().IsEmpty());
    // The cast picks the pointer constructor; a null pointer counts as empty text.
    EXPECT_EQ(CString(static_cast<const WCHAR*>(nullptr)), u"");
}

// The string owns a buffer of its own: text taken from that same buffer, a
// string emptied and filled again, and moved-from strings must all stay whole.
TEST(CStringTest, TextFromItsOwnBufferAndReusedBuffersStayWhole)
{
    CString self(u"abc");
    // Source and target are one buffer, so growing it must not lose the old text before it has
    // been copied.
    self += self;
    EXPECT_EQ(self, u"abcabc");
    // Offset 4 of abcabc is bc, which gives abcabcbc.
    self += self.GetString() + 4;
    EXPECT_EQ(self, u"abcabcbc");
    // Assigns the tail from offset 3, so source and target overlap and the old text must not be
    // cleared first.
    self = self.GetString() + 3;
    EXPECT_EQ(self, u"abcbc");
    const CString& alias = self;
    self = alias;
    EXPECT_EQ(self, u"abcbc");

    CString grown;
    std::u16string expected;
    // A thousand single appends make the buffer grow while it already holds text; a plain
    // std::u16string built alongside serves as the reference.
    for (int i = 0; i < 1000; ++i) {
        grown += static_cast<WCHAR>(u'a' + i % 26);
        expected += static_cast<char16_t>(u'a' + i % 26);
    }
    EXPECT_EQ(grown.Str(), expected);
    // The terminator must sit right behind the last character, as GetString hands out a raw
    // pointer.
    EXPECT_EQ(grown.GetString()[grown.GetLength()], u'\0');

    grown.Empty();
    EXPECT_TRUE(grown.IsEmpty());
    EXPECT_EQ(grown.GetString()[0], u'\0');
    // Four Latin-1 bytes give four characters, and cutting to 3 drops the CR and must set a new
    // terminator.
    grown.AppendLatin1("\xE9t\xE9\r");
    grown.Truncate(3);
    EXPECT_EQ(grown, u"\u00E9t\u00E9");
    EXPECT_EQ(grown.GetString()[3], u'\0');

    CString moved = std::move(grown);
    EXPECT_EQ(moved, u"\u00E9t\u00E9");
    EXPECT_TRUE(grown.IsEmpty()); // NOLINT(bugprone-use-after-move): a moved-from string is empty and usable
    grown += u"again";
    EXPECT_EQ(grown, u"again");
    // Here the target already holds text, unlike the move construction above.
    moved = std::move(grown);
    EXPECT_EQ(moved, u"again");
    EXPECT_EQ(CString(u'-', 3), u"---");
    EXPECT_EQ(CString(u'-', 0), u"");
}

} // namespace
