// The file calls' result inside the layer, and the one table that turns its
// errno into the Win32 code a caller sees.
#include "FileErrors.h"
#include "Result.h"
#include "UniqueFd.h"

#include "RowName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

namespace {

// One cause of failure and the code it must become. `missing` goes in as the second argument and
// should count for ENOENT alone; a row with another errno has to come out the same whatever stands
// there.
struct MappingRow {
    const char* name;
    int error;
    DWORD missing; // what ENOENT means for the call
    DWORD expected;
};

// The two ENOENT rows differ only in `missing`, which shows that the caller's choice is passed on.
// In the other rows `missing` differs from `expected`, so a mapping that returned it for every
// errno would fail. Keep that difference when adding a row.
const MappingRow kMappingRows[] = {
    {"a missing file for a lookup", ENOENT, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {"a missing parent for a creation", ENOENT, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"a file where a folder should be", ENOTDIR, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"a loop of links", ELOOP, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"a name already taken", EEXIST, ERROR_PATH_NOT_FOUND, ERROR_ALREADY_EXISTS},
    {"a name too long", ENAMETOOLONG, ERROR_PATH_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE},
    {"no memory", ENOMEM, ERROR_PATH_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY},
    {"a relative path", EINVAL, ERROR_PATH_NOT_FOUND, ERROR_INVALID_PARAMETER},
    {"a full disk", ENOSPC, ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL},
    {"a quota reached", EDQUOT, ERROR_PATH_NOT_FOUND, ERROR_DISK_QUOTA_EXCEEDED},
    {"no descriptor left in the process", EMFILE, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES},
    {"no descriptor left in the system", ENFILE, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES},
    {"an I/O error", EIO, ERROR_PATH_NOT_FOUND, ERROR_WRITE_FAULT},
    {"no permission", EACCES, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED},
    {"not permitted, as for another user s folder", EPERM, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED},
    {"a read-only file system", EROFS, ERROR_PATH_NOT_FOUND, ERROR_WRITE_PROTECT},
    {"a link out of the root", EXDEV, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MappingRow; without it a failure would print the bytes of the struct.
void PrintTo(const MappingRow& row, std::ostream* os) { *os << row.name; }

class FileErrorMappingTest : public ::testing::TestWithParam<MappingRow> {};

TEST_P(FileErrorMappingTest, IsTheCodeWindowsGivesForTheSameCause)
{
    const MappingRow& row = GetParam();
    EXPECT_EQ(kernel::Win32ErrorFromErrno(row.error, row.missing), row.expected);
}

// GoogleTest accepts only letters, digits and underscores in these names, and no duplicates, so
// two rows must not come out of RowName alike.
INSTANTIATE_TEST_SUITE_P(Rows, FileErrorMappingTest, ::testing::ValuesIn(kMappingRows),
                         [](const auto& info) { return RowName(info.param.name); });

TEST(FileResultTest, HoldsAValueOrAnErrnoNeverBoth)
{
    struct Row {
        const char* name;
        // Called from the loop, not while the table is built, so that setting errno and reading it
        // happen together in the row's own turn.
        std::function<kernel::Result<int>()> make;
        bool ok;
        int value; // when ok
        int error; // when not
    };
    // The type decides, not the number: a plain -1 is a value, and only an Errno makes a failure.
    const Row rows[] = {
        {"a value", [] { return kernel::Result<int>(7); }, true, 7, 0},
        {"a value that looks like a failure", [] { return kernel::Result<int>(-1); }, true, -1, 0},
        {"an errno", [] { return kernel::Result<int>(kernel::Errno{ENOENT}); }, false, 0, ENOENT},
        {"errno as a call left it",
         [] {
             errno = EACCES;
             return kernel::Result<int>(kernel::LastErrno());
         },
         false, 0, EACCES},
        {"a call that failed without saying why",
         [] {
             // With errno at 0 a failure would carry the number that means success; EIO is
             // expected in its place.
             errno = 0;
             return kernel::Result<int>(kernel::LastErrno());
         },
         false, 0, EIO},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const kernel::Result<int> result = row.make();
        // Fatal, because the next step picks Value() or Error() by `row.ok` and must not ask for
        // the half the result lacks.
        ASSERT_EQ(result.Ok(), row.ok);
        if (row.ok)
            EXPECT_EQ(result.Value(), row.value);
        else
            EXPECT_EQ(result.Error(), row.error);
    }
}

TEST(FileResultTest, CarriesARealCallsOutcome)
{
    struct Row {
        const char* name;
        std::function<kernel::Result<void>()> call;
        int error; // 0 for success
    };
    // FromCall gets only the return value, so the errno has to come from the thread's own errno,
    // straight after the call.
    const Row rows[] = {
        {"a call that worked", [] { return kernel::FromCall(::access("/", F_OK)); }, 0},
        {"a call that failed", [] { return kernel::FromCall(::access("/nonexistent-brevant-test/x", F_OK)); }, ENOENT},
        {"a descriptor that is not open", [] { return kernel::FromCall(::fsync(-1)); }, EBADF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const kernel::Result<void> result = row.call();
        ASSERT_EQ(result.Ok(), row.error == 0);
        if (row.error)
            EXPECT_EQ(result.Error(), row.error);
    }
}

TEST(FileResultTest, MovesAnOwnedDescriptorOutWithoutClosingIt)
{
    kernel::Result<UniqueFd> opened = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(opened.Ok());
    // `opened` lives on until the end of the test, so both objects exist when the descriptor is
    // checked; only `fd` may own it by then.
    const UniqueFd fd = std::move(opened).Value();
    ASSERT_GE(fd.Get(), 0);
    // On a closed descriptor fcntl returns -1; on this one it returns the flag that O_CLOEXEC set.
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFD), FD_CLOEXEC) << "the descriptor is still open";
}

} // namespace
