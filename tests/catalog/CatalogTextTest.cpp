/*
 * Pins down how catalogue and manifest text is split into lines, fields and records.
 * CDataLineReader is run on temporary files to see which lines come back and how they are
 * numbered, while IsCommentLine, GetField and NewCDItem are given single lines directly. Fields
 * are compared exactly, so blanks, a stray CR and missing fields all matter. The last test fills
 * the record types by hand and reads them back.
 */
#include "CDItem.h"
#include "CProduct.h"
#include "CProductCD.h"
#include "CatalogText.h"
#include "ManifestLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(CatalogTextTest, CommentLinesBeginWithAHashAtPositionZero)
{
    struct Row {
        const char16_t* line;
        bool comment;
    };
    // A blank or a UTF-8 byte order mark, seen here as three Latin-1 characters, moves the hash
    // away from position zero and so makes the line data.
    const Row rows[] = {
        {u"#Tessaline;a.bmp;cd.txt;p.txt", true},
        {u"#", true},
        {u" #Tessaline", false},
        {u"Tessa#line;a", false},
        {u"", false},
        {u"\u00EF\u00BB\u00BF#x", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(CString(r.line).ToUtf8());
        EXPECT_EQ(IsCommentLine(r.line), r.comment);
    }
}

TEST(CatalogTextTest, CatalogueFieldsAreTakenAsTheyStand)
{
    struct Row {
        const char16_t* line;
        std::vector<std::u16string> fields; // fields 0..3
    };
    // Missing fields read as empty and surplus ones are left out of the others: field 3 of the
    // six-field row is prod.txt, not prod.txt;five;six.
    const Row rows[] = {
        {u"Tessaline;p.bmp;cd.txt;prod.txt", {u"Tessaline", u"p.bmp", u"cd.txt", u"prod.txt"}},
        {u"Tessaline", {u"Tessaline", u"", u"", u""}},
        {u"Tessaline;p.bmp;cd.txt;prod.txt;five;six", {u"Tessaline", u"p.bmp", u"cd.txt", u"prod.txt"}},
        {u"Tessaline ;a", {u"Tessaline ", u"a", u"", u""}},
        {u";;x", {u"", u"", u"x", u""}},
        {u"", {u"", u"", u"", u""}},
        {u"a;b;c;d\r", {u"a", u"b", u"c", u"d\r"}},
        {u" #x;y", {u" #x", u"y", u"", u""}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(CString(r.line).ToUtf8());
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(GetField(r.line, k).Str(), r.fields[static_cast<std::size_t>(k)]) << "field " << k;
    }
}

TEST(CatalogTextTest, DataLineReaderSkipsCommentsAndKeepsEmptyLines)
{
    // The process id keeps test processes running at the same time from sharing a file.
    const fs::path p = fs::temp_directory_path() / ("brevant-catalog-" + std::to_string(::getpid()) + ".txt");
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
    // closed before the reader opens it. Binary mode keeps each CR LF as written.
    std::ofstream(p, std::ios::binary) << "# header\r\nTessaline;a\r\n\r\n #not a comment\r\n#x\r\nlast";
    CDataLineReader reader(CString::FromUtf8(p.string()));
    std::vector<std::u16string> lines;
    CString line;
    while (reader.ReadDataLine(line))
        lines.emplace_back(line.Str());
    // Removed before the check, so a failed comparison leaves no file behind. The reader may still
    // have it open, which POSIX allows.
    fs::remove(p);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"Tessaline;a", u"", u" #not a comment", u"last"}));
}

TEST(CatalogTextTest, EachDataLineKnowsItsNumberInTheFileCommentsAndBlanksCounted)
{
    const fs::path p = fs::temp_directory_path() / ("brevant-lines-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(p, std::ios::binary) << "# header\r\nTessaline;a\r\n\r\n#x\n#y\r\n b\nlast";
    CDataLineReader reader(CString::FromUtf8(p.string()));
    std::vector<int> numbers;
    CString line;
    while (reader.ReadDataLine(line))
        numbers.push_back(reader.GetLineNumber());
    fs::remove(p);
    EXPECT_EQ(numbers, (std::vector<int>{2, 3, 6, 7}));
}

TEST(CatalogTextTest, AnyFieldAfterTheThirdMayNameTheFilesDigestAndOthersAreIgnored)
{
    const std::u16string hex = u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::u16string upper = u"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    struct Row {
        const char* name;
        std::u16string line;
        std::u16string digest; // empty: none
    };
    // A digest counts from field 3 on, with the exact prefix sha256: and exactly 64 hex digits up
    // to the next separator. The first well-formed one wins and keeps its letter case; a malformed
    // one is passed over and the search goes on.
    const Row rows[] = {
        {"fourth field", u"N;r;l;sha256:" + hex, hex},
        {"sixth field after others", u"N;r;l;size=3;;sha256:" + hex, hex},
        {"upper-case digits", u"N;r;l;sha256:" + upper, upper},
        {"the first of two", u"N;r;l;sha256:" + upper + u";sha256:" + hex, upper},
        {"a malformed one before a good one", u"N;r;l;sha256:" + hex.substr(1) + u";sha256:" + hex, hex},
        {"in the third field", u"N;r;sha256:" + hex, u""},
        {"63 digits", u"N;r;l;sha256:" + hex.substr(1), u""},
        {"65 digits", u"N;r;l;sha256:" + hex + u"0", u""},
        {"not hex", u"N;r;l;sha256:" + hex.substr(1) + u"g", u""},
        {"upper-case prefix", u"N;r;l;SHA256:" + hex, u""},
        {"a blank before", u"N;r;l; sha256:" + hex, u""},
        {"a CR after", u"N;r;l;sha256:" + hex + u"\r", u""},
        {"no fourth field", u"N;r;l", u""},
        {"empty line", u"", u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const CString line(r.line);
        // The test owns the item NewCDItem returns, and unique_ptr frees it at the end of each
        // row.
        std::unique_ptr<CDItem> item(NewCDItem(line));
        EXPECT_EQ(item->m_strSha256.Str(), r.digest);
        EXPECT_EQ(item->m_strName, GetField(line, 0));
        EXPECT_EQ(item->m_strRemotePath, GetField(line, 1));
        EXPECT_EQ(item->m_strLocalPath, GetField(line, 2)) << "later fields never reach the local path";
    }
}

TEST(CatalogTextTest, DataLineReaderThrowsForAFileThatCannotBeOpened)
{
    // The constructor itself throws, so a reader that exists has its file open.
    EXPECT_THROW(CDataLineReader(u"/nonexistent/brevant/none.txt"), CFileException);
}

TEST(CatalogTextTest, RecordsKeepWhatTheyAreGiven)
{
    CProduct product(u"Tessaline", u"/tmp/x\\p.bmp", u"cd.txt", u"");
    EXPECT_EQ(product.m_strName, u"Tessaline");
    EXPECT_EQ(product.m_strImagePath, u"/tmp/x\\p.bmp");
    EXPECT_EQ(product.m_strCDManifest, u"cd.txt");
    EXPECT_TRUE(product.m_strProductManifest.IsEmpty());

    CProductCD cd(&product);
    EXPECT_EQ(cd.m_pProduct, &product);
    EXPECT_TRUE(cd.IsEmpty());
    CDItem a(u"n", u"r", u"l");
    cd.AddTail(&a);
    // The same address is added twice and counts twice: the list does not drop duplicates.
    cd.AddTail(&a);
    EXPECT_EQ(cd.GetCount(), 2);
    EXPECT_EQ(cd.GetHead()->m_strLocalPath, u"l");
}

} // namespace
