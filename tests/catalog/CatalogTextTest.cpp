#include "CDItem.h"
#include "CProduct.h"
#include "CProductCD.h"
#include "CatalogText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    const fs::path p = fs::temp_directory_path() / ("brevant-catalog-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(p, std::ios::binary) << "# header\r\nTessaline;a\r\n\r\n #not a comment\r\n#x\r\nlast";
    CDataLineReader reader(CString::FromUtf8(p.string()));
    std::vector<std::u16string> lines;
    CString line;
    while (reader.ReadDataLine(line))
        lines.emplace_back(line.Str());
    fs::remove(p);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"Tessaline;a", u"", u" #not a comment", u"last"}));
}

TEST(CatalogTextTest, DataLineReaderThrowsForAFileThatCannotBeOpened)
{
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
    cd.AddTail(&a);
    EXPECT_EQ(cd.GetCount(), 2);
    EXPECT_EQ(cd.GetHead()->m_strLocalPath, u"l");
}

} // namespace
