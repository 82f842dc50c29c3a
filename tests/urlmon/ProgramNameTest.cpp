// The program's name as the layer writes it: into the per-user temporary
// folder, the hidden name of a partial download, and the User-Agent the
// server sees. Each row gives the layer a name and looks at all three.
#include "DownloadFixture.h"
#include "RowName.h"

#include "AppName.h"
#include "Handles.h"
#include "TempPath.h"

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct NameRow {
    const char* name;
    const char16_t* given; // null: the program gives none
    std::size_t targetLength;
    bool keepsTargetName; // in the partial name: ".<target>.<program>-" and 6 random letters, else 12
};

const NameRow kNameRows[] = {
    {"the program s own", u"brevant", 8, true},
    {"another program", u"site-checker", 8, true},
    {"none given is the executable s name", nullptr, 8, true},
    {"the program s own beside a name that leaves just room", u"brevant", 239, true},
    // 240 + 1 + 12 + 8 > 255: the partial name drops the target's name to fit.
    {"another program beside a long target name", u"site-checker", 240, false},
};

void PrintTo(const NameRow& row, std::ostream* out) { *out << row.name; }

// What the layer must use: the given name, or the file name of the running
// executable as the system knows it.
std::string ExpectedName(const NameRow& row)
{
    if (row.given)
        return CString(row.given).ToUtf8();
    return fs::read_symlink("/proc/self/exe").stem().string();
}

class ProgramNameTest : public DownloadFixture, public ::testing::WithParamInterface<NameRow> {
protected:
    void SetUp() override
    {
        // The scratch folder points TMPDIR into itself.
        DownloadFixture::SetUp();
        UseNamedPartialFilesForTesting(true);
        AfxSetAppName(GetParam().given);
    }

    void TearDown() override
    {
        AfxSetAppName(u"brevant");
        UseNamedPartialFilesForTesting(false);
        DownloadFixture::TearDown();
    }
};

TEST_P(ProgramNameTest, NamesTheTemporaryFolderThePartialFileAndTheUserAgent)
{
    const NameRow& row = GetParam();
    const std::string program = ExpectedName(row);
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(CString(AfxGetAppName()).ToUtf8(), program);

    char buffer[4096];
    const DWORD length = GetTempPathA(sizeof(buffer), buffer);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(buffer, length),
              (m_scratch.Path("tmp") / (program + "-" + std::to_string(::geteuid()))).string() + "/");

    const std::string file = std::string(row.targetLength - 4, 'f') + ".bin";
    m_server.SetFault("/slow", Fault::Drip(std::chrono::milliseconds(20), 10));
    HRESULT hr = E_FAIL;
    std::thread transfer([&] { hr = WithWatchdog([&] { return Download(m_server.BaseUrl() + "/slow", Target(file)); }); });
    const bool asked = m_server.WaitForRequest("/slow", std::chrono::seconds(10));
    const std::set<std::string> during = FolderEntries();
    transfer.join();

    ASSERT_TRUE(asked);
    ASSERT_EQ(during.size(), 1u);
    const std::string partial = *during.begin();
    const std::string prefix = row.keepsTargetName ? "." + file + "." + program + "-" : "." + program + "-";
    EXPECT_EQ(partial.rfind(prefix, 0), 0u) << partial;
    EXPECT_EQ(partial.size(), prefix.size() + (row.keepsTargetName ? 6 : 12)) << partial;
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{file});
    EXPECT_EQ(m_server.UserAgents(), std::vector<std::string>{program});
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramNameTest, ::testing::ValuesIn(kNameRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
