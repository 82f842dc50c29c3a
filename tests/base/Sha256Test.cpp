/*
 * Hashes known byte strings and compares the hex text, then parses hex text and formats it back.
 * The first test goes through HashOf, which feeds CSha256 in pieces so that one message is hashed
 * under several splits. The second checks which texts ParseSha256Hex accepts and that a refused
 * one leaves the caller's digest unchanged.
 */
#include "Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// piece must not be zero, or the loop would not advance. Empty bytes skip the loop, so Final runs
// with no Update before it.
CString HashOf(const std::string& bytes, std::size_t piece)
{
    CSha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    return FormatSha256Hex(hash.Final());
}

TEST(Sha256Test, KnownDigestsWhateverThePiecesTheBytesArriveIn)
{
    struct Row {
        const char* name;
        std::string bytes;
        const char16_t* hex;
    };
    const Row rows[] = {
        {"empty", "", u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         u"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'), u"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 63 is one short of SHA-256's 64-byte block, so piece edges drift across block edges; 1
        // << 20 is 1048576, which takes the million bytes in one call.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{4096}, std::size_t{1} << 20}) {
            SCOPED_TRACE(piece);
            // One-byte pieces would need a million Update calls for this row; the shorter rows
            // cover that size.
            if (piece == 1 && row.bytes.size() > 100000)
                continue;
            EXPECT_EQ(HashOf(row.bytes, piece), row.hex);
        }
    }
}

TEST(Sha256Test, OnlySixtyFourHexDigitsParseAndTheyComeBackLowerCase)
{
    const std::u16string digits = u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    struct Row {
        const char* name;
        std::u16string text;
        bool parses;
    };
    const Row rows[] = {
        {"lower case", digits, true},
        {"upper case", u"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
        {"63 digits", digits.substr(1), false},
        {"65 digits", digits + u"0", false},
        {"a letter past f", u"g" + digits.substr(1), false},
        {"a blank", u" " + digits.substr(1), false},
        {"empty", u"", false},
        {"a digit beyond Latin-1", u"\u0660" + digits.substr(1), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SHA256_DIGEST digest{};
        // The fill makes even a partial write by a refused parse show up against before.
        digest.fill(0xEE);
        const SHA256_DIGEST before = digest;
        EXPECT_EQ(ParseSha256Hex(row.text, digest), row.parses ? TRUE : FALSE);
        if (row.parses)
            EXPECT_EQ(FormatSha256Hex(digest), CString(digits));
        else
            EXPECT_EQ(digest, before) << "a refused text leaves the digest alone";
    }
}

} // namespace
