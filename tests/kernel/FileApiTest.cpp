#include "FileApi.h"
#include "Handles.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// File calls of the layer

TEST(FileApiTest, AttributesAndCreationReportWhatIsThere)
{
    ScratchFolder scratch("test");
    const fs::path root = scratch.Root();
    fs::create_directory(root / "dir");
    std::ofstream(root / "file") << "x";
    std::ofstream(root / "readonly") << "x";
    fs::permissions(root / "readonly", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink("missing", root / "link");

    struct Row {
        const char* name;
        std::string path; // Windows style
        DWORD attributes;
        DWORD error; // after a failed lookup
    };
    const std::string r = root.string();
    const Row rows[] = {
        {"folder", r + "\\dir", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"folder with trailing separator", r + "\\dir\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"file", r + "\\file", FILE_ATTRIBUTE_NORMAL, 0},
        {"read-only file", r + "\\readonly", FILE_ATTRIBUTE_READONLY, 0},
        {"dangling link", r + "\\link", FILE_ATTRIBUTE_REPARSE_POINT, 0},
        {"nothing", r + "\\none", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"below a file", r + "\\file\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"name too long", r + "\\" + std::string(300, 'n'), INVALID_FILE_ATTRIBUTES, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetLastError(0);
        const CString path = CString::FromUtf8(row.path);
        EXPECT_EQ(GetFileAttributesW(path), row.attributes);
        if (row.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), row.error);
        }
    }

    struct CreateRow {
        const char* name;
        std::string path;
        BOOL result;
        DWORD error;
    };
    const CreateRow creates[] = {
        {"new folder", r + "\\new", TRUE, 0},
        {"same folder again", r + "\\new", FALSE, ERROR_ALREADY_EXISTS},
        {"a file has the name", r + "\\file", FALSE, ERROR_ALREADY_EXISTS},
        {"a link has the name", r + "\\link", FALSE, ERROR_ALREADY_EXISTS},
        {"parent missing", r + "\\none\\x", FALSE, ERROR_PATH_NOT_FOUND},
        {"below a file", r + "\\file\\x", FALSE, ERROR_PATH_NOT_FOUND},
        {"name too long", r + "\\" + std::string(300, 'n'), FALSE, ERROR_FILENAME_EXCED_RANGE},
    };
    const mode_t oldMask = ::umask(027);
    for (const CreateRow& row : creates) {
        SCOPED_TRACE(row.name);
        SetLastError(0);
        EXPECT_EQ(CreateDirectoryW(CString::FromUtf8(row.path), nullptr), row.result);
        if (!row.result) {
            EXPECT_EQ(GetLastError(), row.error);
        }
    }
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::lstat((root / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u); // 0777 less the umask
    EXPECT_FALSE(fs::exists(root / "missing")); // the link was not followed
}

} // namespace
