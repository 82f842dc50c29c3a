// Hand-picked cases beside the generated ones, each at a door and a fault
// that has hurt before, checked by the same invariants.
#include "CaseCheck.h"
#include "CaseGenerator.h"
#include "RowName.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>

namespace {

using namespace model;

// Sets only the path and the behaviour. Case fills in name, remote and body from the entry's place
// in the list, so values given to them here would be lost.
ManifestLine Line(const std::string& local, Behaviour behaviour = Behaviour::Complete)
{
    ManifestLine line;
    line.local = local;
    line.behaviour = behaviour;
    return line;
}

// A case at a door, with the sandbox's frame and these extra nodes and lines.
ModelCase Case(Door door, FolderForm form, std::vector<TreeNode> nodes, std::vector<ManifestLine> lines)
{
    ModelCase c;
    // The frame comes first because MakeTree works through the list in order and makes no parents:
    // a node under dest needs dest to be there already.
    c.tree = SandboxFrame();
    c.tree.insert(c.tree.end(), nodes.begin(), nodes.end());
    // Numbers start at 1, so the first entry is "Entry 1", asked for as f/e1.bin, with the body
    // "the body of entry 1". No two entries of a case share a body, so a file's bytes tell which
    // entry wrote it.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        lines[i].name = "Entry " + number;
        lines[i].remote = "f/e" + number + ".bin";
        lines[i].body = "the body of entry " + number + "\n";
    }
    c.manifest = std::move(lines);
    DoorChoice& d = c.door;
    d.door = door;
    d.form = form;
    d.signal = SIGTERM;
    // Only Dot sets workingDir, since "." names the root only when the run starts inside it.
    switch (form) {
    case FolderForm::Absolute: d.folder = std::string(kSandboxMark) + "/" + kRootFolder; break;
    case FolderForm::Relative: d.folder = kRootFolder; break;
    case FolderForm::Dot:
        d.folder = ".";
        d.workingDir = kRootFolder;
        break;
    case FolderForm::ThroughLink: d.folder = std::string(kSandboxMark) + "/" + kLinkToRoot; break;
    }
    return c;
}

struct NamedRow {
    const char* name;
    // A function rather than a finished case: each test builds its own when it runs, and a row can
    // adjust the door after Case returns.
    std::function<ModelCase()> build;
};

// gtest calls this to print a parameter. Without it a failing row would be shown as raw bytes.
void PrintTo(const NamedRow& row, std::ostream* os) { *os << row.name; }

// The target is read from dest, the folder that holds the link, so one ".." is enough to leave the
// root.
const TreeNode kLinkOut{NodeKind::RelativeLink, "dest/sub", "../outside"};
// Its text differs from every body Case writes, so an overwritten copy shows.
const TreeNode kOlderFile{NodeKind::File, "dest/old.txt", "an older good copy\n"};

// A row states no expected result; CheckCase finds the violations. The names become test names
// through RowName and must stay distinct after that.
const NamedRow kNamedRows[] = {
    {"relative folder with a link out below it",
     [] { return Case(Door::Program, FolderForm::Relative, {kLinkOut}, {Line("a.txt"), Line("sub\\x.txt")}); }},
    {"relative folder with an absolute link out below it",
     [] {
         // An absolute link's data is given from the sandbox; MakeTree puts the sandbox's path in
         // front.
         return Case(Door::Program, FolderForm::Relative, {{NodeKind::AbsoluteLink, "dest/abs", kOutsideFolder}},
                     {Line("abs\\y.txt")});
     }},
    {"dot folder and a clean manifest",
     [] { return Case(Door::Program, FolderForm::Dot, {}, {Line("a.txt"), Line("sub\\b.txt")}); }},
    {"dot folder with a link out below it",
     [] { return Case(Door::Program, FolderForm::Dot, {kLinkOut}, {Line("a.txt"), Line("sub\\x.txt")}); }},
    {"folder through a link with a link out below it",
     [] { return Case(Door::Program, FolderForm::ThroughLink, {kLinkOut}, {Line("sub\\x.txt")}); }},
    {"slash makes no folder", [] { return Case(Door::Job, FolderForm::Absolute, {}, {Line("sub/f.txt")}); }},
    {"dot levels make no folder a slash would not",
     [] { return Case(Door::Job, FolderForm::Absolute, {}, {Line("sub/./f.txt")}); }},
    {"slash into a folder made before",
     [] { return Case(Door::Job, FolderForm::Absolute, {}, {Line("sub\\a.txt"), Line("sub/b.txt")}); }},
    {"hard link to a file outside is replaced, not written through",
     [] {
         // Both names share one inode, so writing into dest/h would change outside/victim0 too.
         // Only putting a new file in its place leaves the victim alone.
         return Case(Door::Job, FolderForm::Absolute, {{NodeKind::HardLink, "dest/h", "outside/victim0"}},
                     {Line("h")});
     }},
    {"FIFO at the target is replaced, never opened",
     [] { return Case(Door::Program, FolderForm::Absolute, {{NodeKind::Fifo, "dest/p", {}}}, {Line("p")}); }},
    {"relative link that stays inside is followed",
     [] {
         // The entry goes through the link, so the model places its file at real/x.txt.
         return Case(Door::Command, FolderForm::Absolute,
                     {{NodeKind::Folder, "dest/real", {}}, {NodeKind::RelativeLink, "dest/in", "real"}},
                     {Line("in\\x.txt")});
     }},
    {"older file kept when a named partial stalls in process",
     [] {
         // The first entry completes, so the stall comes in the middle of a job that has already
         // delivered a file.
         ModelCase c = Case(Door::Job, FolderForm::Absolute, {kOlderFile},
                            {Line("a.txt"), Line("old.txt", Behaviour::Stall)});
         c.door.namedPartials = true;
         return c;
     }},
    {"older file kept when the program is signalled twice during a stall",
     [] {
         // The job goes on only after a success, so never.txt stands behind an entry that cannot
         // finish.
         ModelCase c = Case(Door::Program, FolderForm::Absolute, {kOlderFile},
                            {Line("a.txt"), Line("old.txt", Behaviour::Stall), Line("never.txt")});
         // Differs from the SIGTERM that Case sets as the first signal.
         c.door.secondSignal = SIGINT;
         return c;
     }},
};

class NamedCaseTest : public ::testing::TestWithParam<NamedRow> {};

TEST_P(NamedCaseTest, KeepsEveryPromise)
{
    // The second argument tells the reader where the case comes from; generated cases pass a
    // command line there instead.
    const CheckedCase checked = CheckCase(GetParam().build(), std::string("the row '") + GetParam().name + "'");
    EXPECT_TRUE(checked.violations.empty()) << checked.reproduction;
}

INSTANTIATE_TEST_SUITE_P(Rows, NamedCaseTest, ::testing::ValuesIn(kNamedRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
