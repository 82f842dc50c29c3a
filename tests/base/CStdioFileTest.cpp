/*
 * Writes small files byte for byte and reads them back through CStdioFile in text mode, comparing
 * the lines it delivers. The fixture supplies a scratch folder, a writer and a reader that the
 * tests combine. Besides line ends and character mapping, the tests cover the read buffer's
 * border, backslashes in paths and the ways opening or reading can fail.
 */
#include "CStdioFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class CStdioFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        m_dir = fs::temp_directory_path() / ("brevant-stdio-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    CString Write(const std::string& name, const std::string& bytes)
    {
        const fs::path p = m_dir / name;
        // Binary mode stops line ends from being translated, and opening truncates, so one name
        // can serve case after case. The temporary stream closes at the end of the statement,
        // before anyone reads the file.
        std::ofstream(p, std::ios::binary) << bytes;
        return CString::FromUtf8(p.string());
    }

    // Collects lines until ReadString reports the end, then asks once more, since a reader must
    // not start again after that.
    static std::vector<std::u16string> ReadAll(const CString& path)
    {
        CStdioFile file;
        EXPECT_TRUE(file.Open(path, CStdioFile::modeRead | CStdioFile::typeText));
        std::vector<std::u16string> lines;
        CString line;
        while (file.ReadString(line))
            lines.emplace_back(line.Str());
        // The end stays the end.
        EXPECT_FALSE(file.ReadString(line));
        return lines;
    }

    fs::path m_dir;
};

struct LineCase {
    const char* name;
    // A std::string rather than a pointer, because the bytes may include a NUL.
    std::string bytes;
    std::vector<std::u16string> lines;
};

TEST_F(CStdioFileTest, ReadsLinesByTheTextRules)
{
    const std::u16string longLine(200000, u'x');
    // Literals such as "\x1A" "c" are split because a hex escape would otherwise swallow the
    // following hex digit. The expected lines show each byte becoming the character of the same
    // value, so E9 gives U+00E9 and a UTF-8 mark stays three characters. Only the one CR directly
    // before an LF is dropped.
    const std::vector<LineCase> cases = {
        {"crlf", "a;b\r\nc;d\r\n", {u"a;b", u"c;d"}},
        {"lf", "a;b\nc;d\n", {u"a;b", u"c;d"}},
        {"lone cr stays", "a\rb\nc", {u"a\rb", u"c"}},
        {"two crs before lf keep one", "a\r\r\nb\r\n", {u"a\r", u"b"}},
        {"cr at end of file stays", "a\r", {u"a\r"}},
        {"0x1a ends the text", "a\nb\x1A" "c\nd\n", {u"a", u"b"}},
        {"0x1a at line start", "a\n\x1A" "b\n", {u"a"}},
        {"no final line feed", "a\nlast", {u"a", u"last"}},
        {"empty file", "", {}},
        {"only a line feed", "\n", {u""}},
        {"empty lines inside", "\n\na\n\nb", {u"", u"", u"a", u"", u"b"}},
        {"utf-8 bom is three characters", "\xEF\xBB\xBF#x\n", {u"\u00EF\u00BB\u00BF#x"}},
        {"byte e9", "caf\xE9\n", {u"caf\u00E9"}},
        {"nul byte is a character", std::string("a\0b\n", 4), {std::u16string(u"a\0b", 3)}},
        {"very long line", std::string(200000, 'x') + "\nend", {longLine, u"end"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(Write("case.txt", c.bytes)), c.lines);
    }
}

TEST_F(CStdioFileTest, CrLfSplitAcrossTheReadBufferIsStillOneLineEnd)
{
    // The reader buffers 64 KiB; put the CR as the last byte of the first block.
    const std::string first(64 * 1024 - 1, 'a');
    // The 65535 letters fill offsets 0 to 65534, so the CR sits at 65535 and its LF at 65536, in
    // the next block. The reader must hold the CR back until it sees what follows.
    const auto lines = ReadAll(Write("split.txt", first + "\r\nb\r\n"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), first.size());
    EXPECT_EQ(lines[0].back(), u'a');
    EXPECT_EQ(lines[1], u"b");
}

TEST_F(CStdioFileTest, BackslashesInTheNameSeparateFolders)
{
    fs::create_directories(m_dir / "sub");
    std::ofstream(m_dir / "sub" / "f.txt", std::ios::binary) << "x\n";
    // The folder part keeps its forward slashes, so the path mixes both separators.
    const CString path = CString::FromUtf8(m_dir.string()) + u"\\sub\\f.txt";
    EXPECT_EQ(ReadAll(path), std::vector<std::u16string>{u"x"});
}

TEST_F(CStdioFileTest, MissingFileFailsOpenAndThrowsFromTheConstructor)
{
    const CString missing = CString::FromUtf8((m_dir / "missing.txt").string());
    CStdioFile file;
    CFileException error;
    // Open reports failure by its return value and fills in the exception object; the constructor
    // has no return value and throws instead.
    EXPECT_FALSE(file.Open(missing, CStdioFile::modeRead | CStdioFile::typeText, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_strFileName, missing);
    EXPECT_THROW(CStdioFile(missing, CStdioFile::modeRead | CStdioFile::typeText), CFileException);
}

TEST_F(CStdioFileTest, ReadingAFolderThrowsTheFileException)
{
    // A folder opens read-only on Linux but cannot be read.
    CStdioFile file;
    ASSERT_TRUE(file.Open(CString::FromUtf8(m_dir.string()), CStdioFile::modeRead | CStdioFile::typeText));
    CString line;
    EXPECT_THROW(file.ReadString(line), CFileException);
}

} // namespace
