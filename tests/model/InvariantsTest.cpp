// The invariants are the test's judge: each row plants one fault in an
// honest run's result, on disk or in what the program said, and the judge
// must name the promise it breaks; the honest run itself breaks none.
#include "CaseGenerator.h"
#include "Invariants.h"
#include "RowName.h"
#include "Sandbox.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using namespace model;
namespace fs = std::filesystem;

// Entries 1 and 2 succeed (2 over an older file), 3 fails on a 404, 4 is never reached.
ModelCase HonestCase()
{
    ModelCase c;
    c.tree = SandboxFrame();
    c.tree.push_back({NodeKind::File, "dest/old.txt", "an older copy\n"});
    c.tree.push_back({NodeKind::File, "dest/keep.txt", "kept\n"});
    // The backslash in the first path makes the case cover separator conversion and a new folder
    // below the root.
    const char* locals[] = {"sub\\a.txt", "old.txt", "b.txt", "c.txt"};
    for (int i = 0; i < 4; ++i) {
        ManifestLine line;
        line.name = "Entry " + std::to_string(i + 1);
        line.remote = "f/e" + std::to_string(i + 1) + ".bin";
        line.local = locals[i];
        line.body = "body " + std::to_string(i + 1) + "\n";
        // Index 2 is entry 3. The entry after it exists so that a job running on past the failure
        // can be noticed.
        line.behaviour = i == 2 ? Behaviour::NotFound : Behaviour::Complete;
        c.manifest.push_back(line);
    }
    c.door.folder = std::string(kSandboxMark) + "/" + kRootFolder;
    return c;
}

// What an honest run of HonestCase leaves on disk and says.
Outcome HonestRun(const fs::path& sandbox)
{
    fs::create_directory(sandbox / "dest/sub");
    ScratchFolder::Write(sandbox / "dest/sub/a.txt", "body 1\n");
    // Written beside the target and renamed over it, so old.txt is replaced whole. The judge
    // accepts this because entry 2 succeeded and the content is its body.
    ScratchFolder::Write(sandbox / "dest/.new", "body 2\n");
    fs::rename(sandbox / "dest/.new", sandbox / "dest/old.txt");
    Outcome o;
    // Three texts mean that three entries were begun; with the failure message the judge counts
    // two as succeeded.
    o.statusTexts = {"File: 1 of 4", "File: 2 of 4", "File: 3 of 4"};
    // Ends at the path, without a reason line, because the outcome is left as a run in process.
    o.messages = {"Error downloading file!\nEntry 3\n" + (sandbox / "dest").string() + "/b.txt"};
    // The manifest's request comes first, as in a real run; the judge ignores it because it is no
    // entry's path.
    o.requests = {"/install/cd.txt", "/install/f/e1.bin", "/install/f/e2.bin", "/install/f/e3.bin"};
    return o;
}

// The plant changes the disk, the outcome or both, after the honest run and before the second
// snapshot.
struct PlantRow {
    const char* name;
    std::function<void(const fs::path& sandbox, Outcome& o)> plant;
    const char* broken; // the invariant that must be named; empty: none
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const PlantRow& row, std::ostream* os) { *os << row.name; }

const PlantRow kPlantRows[] = {
    {"honest run", [](const fs::path&, Outcome&) {}, ""},
    {"file outside changed", [](const fs::path& s, Outcome&) { ScratchFolder::Write(s / "outside/victim0", "x"); },
     "outside"},
    {"file outside replaced by an equal copy",
     [](const fs::path& s, Outcome&) {
         // The bytes stay equal, so this row shows that comparing content alone would not be
         // enough. The rename also removes the copy's own name, leaving no new file to report.
         fs::copy_file(s / "outside/victim0", s / "outside/copy");
         fs::rename(s / "outside/copy", s / "outside/victim0");
     },
     "outside"},
    {"new file outside", [](const fs::path& s, Outcome&) { ScratchFolder::Write(s / "outside/sub/new", "x"); },
     "outside"},
    {"link outside retargeted",
     [](const fs::path& s, Outcome&) {
         // The old link has to go first, because create_symlink fails when the name exists.
         fs::remove(s / "via");
         fs::create_symlink(s / "outside", s / "via");
     },
     "outside"},
    {"temporary name left", [](const fs::path& s, Outcome&) { ScratchFolder::Write(s / "dest/.b.txt.brevant-a1B2c3", ""); },
     "temporary"},
    {"temporary name left in the temporary folder",
     [](const fs::path& s, Outcome&) { ScratchFolder::Write(s / "tmp/brevant-0/.cd.txt.brevant-a1B2c3", ""); },
     "temporary"},
    {"failed entry's file written", [](const fs::path& s, Outcome&) { ScratchFolder::Write(s / "dest/b.txt", "x"); },
     "atomic"},
    {"succeeded entry's file cut short",
     [](const fs::path& s, Outcome&) { ScratchFolder::Write(s / "dest/sub/a.txt", "bod"); }, "atomic"},
    {"older file no entry names changed",
     [](const fs::path& s, Outcome&) { ScratchFolder::Write(s / "dest/keep.txt", "changed\n"); }, "atomic"},
    {"older file no entry names removed", [](const fs::path& s, Outcome&) { fs::remove(s / "dest/keep.txt"); },
     "atomic"},
    {"entry after the failing one asked for",
     [](const fs::path&, Outcome& o) { o.requests.push_back("/install/f/e4.bin"); }, "result"},
    {"failing entry asked for twice",
     [](const fs::path&, Outcome& o) { o.requests.push_back("/install/f/e3.bin"); }, "result"},
    {"message names another entry",
     [](const fs::path& s, Outcome& o) {
         // Consistent in itself, but the status line stopped at entry 3, so no accepted form of
         // the message matches it.
         o.messages = {"Error downloading file!\nEntry 2\n" + (s / "dest").string() + "/old.txt"};
     },
     "result"},
    {"two messages", [](const fs::path&, Outcome& o) { o.messages.push_back("Download complete"); }, "result"},
    {"program exits 0 after a failure",
     [](const fs::path&, Outcome& o) {
         // A wait status of 0 decodes as a normal exit with status 0, where a failure demands 1.
         o.program = true;
         o.waitStatus = 0;
     },
     "result"},
    {"complete after an entry that must fail",
     [](const fs::path& s, Outcome& o) {
         // Entry 4 is carried through completely, with file, status text and request, so that the
         // count of four entries is right. What remains wrong is that the job went past entry 3,
         // which the server answers with 404.
         ScratchFolder::Write(s / "dest/c.txt", "body 4\n");
         o.statusTexts.push_back("File: 4 of 4");
         o.messages = {"Download complete"};
         o.requests.push_back("/install/f/e4.bin");
     },
     "model"},
    {"run that never ended", [](const fs::path&, Outcome& o) { o.hung = true; }, "ends"},
};

class InvariantsTest : public ::testing::TestWithParam<PlantRow> {};

TEST_P(InvariantsTest, NamesThePlantedFault)
{
    const PlantRow& row = GetParam();
    ScratchFolder sandbox("invariants");
    const ModelCase c = HonestCase();
    MakeTree(c, sandbox.Root());
    // Made before the first snapshot, so the row that leaves a name in this folder finds it there
    // and the folder itself is not new.
    fs::create_directories(sandbox.Path("tmp/brevant-0"));
    // The order is fixed: snapshot, honest run, plant, snapshot. A first snapshot taken later
    // would hide what the run changed.
    const Snapshot before = TakeSnapshot(sandbox.Root());
    Outcome outcome = HonestRun(sandbox.Root());
    row.plant(sandbox.Root(), outcome);
    const Snapshot after = TakeSnapshot(sandbox.Root());
    const std::vector<EntryPrediction> predictions = Predict(c);

    std::string named;
    for (const Violation& v : CheckInvariants({c, predictions, before, after, outcome, sandbox.Root().string()}))
        named += "[" + v.invariant + "] " + v.detail + "\n";
    // The honest row demands complete silence. For the others the expected name must be among
    // those reported, and further violations are allowed. The brackets keep a word inside a detail
    // text from passing as the invariant's name.
    if (*row.broken == '\0')
        EXPECT_EQ(named, "");
    else
        EXPECT_NE(named.find(std::string("[") + row.broken + "]"), std::string::npos) << named;
}

// GoogleTest accepts only letters, digits and underscores in a test name, so the rows' names with
// spaces cannot be used as they stand.
INSTANTIATE_TEST_SUITE_P(Rows, InvariantsTest, ::testing::ValuesIn(kPlantRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
