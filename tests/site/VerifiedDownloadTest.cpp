// Verified files through the real program's window-less download: a file of
// other bytes than its entry's digest fails the download with the usual
// message and leaves the older file of that name; a malformed digest field
// is ignored.
#include "BuildPaths.h"
#include "ChildProgram.h"
#include "ScratchFolder.h"
#include "Sha256Hex.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

namespace site_verified {

namespace fs = std::filesystem;

TEST(VerifiedDownloadTest, TheWindowLessDownloadRefusesAFileThatDiffersFromItsDigest)
{
    const std::string bytes = TestHttpServer::GeneratedBytes(7, 300000);
    std::string changed = bytes;
    // Flips the lowest bit of one byte in the middle. These bytes are never served: just their
    // digest goes into the manifest.
    changed[150000] ^= 0x01; // same size, one byte
    struct Row {
        const char* name;
        std::string field;
        int status;
    };
    // The malformed digests are built from the changed bytes, so a program that honoured them
    // would fail the download; status 0 shows they were ignored. Dropping one digit and adding z
    // keeps the length at 64 with a character that is not hex.
    const Row rows[] = {
        {"matching", ";sha256:" + Hex(bytes), 0},
        {"one byte changed", ";sha256:" + Hex(changed), 1},
        {"malformed: not hex", ";sha256:" + Hex(changed).substr(1) + "z", 0},
        {"malformed: in the third field", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch("site-verified");
        TestHttpServer http;
        http.AddFile("/install/ProductList.txt", "Tessaline;p.bmp;cd.txt;cd.txt\r\n");
        // With an empty field the digest text becomes part of the file's own name in the third
        // field, so it must be taken as a plain path.
        const std::string local = row.field.empty() ? "data\\sha256:" + Hex(changed) : "data\\data.pak";
        http.AddFile("/install/cd.txt", "Read me;files/readme.txt;readme.txt\r\nData;files/data.pak;" + local +
                                            row.field + "\r\n");
        http.AddFile("/install/files/readme.txt", "read me");
        http.AddFile("/install/files/data.pak", bytes);
        const fs::path dest = scratch.Path("dest");
        std::string onDisk = local;
        std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
        // Also creates data/, so that folder is in the listing below even after a failed download.
        ScratchFolder::Write(dest / onDisk, "older file");

        const ProgramResult result = RunToEnd(AsAScript(buildpaths::kBrevant,
                                                {"--server", http.HostPort(), "--download", "cd", "--to", dest.string()},
                                                scratch.Root()));
        EXPECT_EQ(result.status, row.status) << result.err;
        if (row.status == 0) {
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(ScratchFolder::Read(dest / onDisk) == bytes);
        } else {
            EXPECT_EQ(result.err, "Error downloading file!\nData\n" + (dest / onDisk).string() +
                                      "\nbrevant: the file's SHA-256 does not match its manifest entry\n");
            EXPECT_EQ(ScratchFolder::Read(dest / onDisk), "older file");
        }
        // readme.txt comes first in the manifest and stays even when the next file fails. The
        // exact set also catches a temporary file left behind.
        EXPECT_EQ(ScratchFolder::ListTree(dest),
                  (std::set<std::string>{"data/", "data/" + fs::path(onDisk).filename().string(), "readme.txt"}))
            << "nothing half-done";
    }
}

} // namespace site_verified
