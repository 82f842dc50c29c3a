// The model is the oracle of the generated cases: a wrong prediction would
// hide a fault or invent one. Each row gives a tree below the root, the
// entries' local paths, and what the last entry must come to.
#include "CaseGenerator.h"
#include "PathModel.h"
#include "RowName.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

using namespace model;

// Node paths start at the sandbox, as in a generated case, while location starts at the root:
// dest/real in the tree is "real" in a location.
struct ModelRow {
    const char* name;
    std::vector<TreeNode> nodes;
    std::vector<std::string> locals; // Latin-1
    // For the last entry only; what it does to the others is not checked, and their behaviour does
    // not change the tree.
    Behaviour lastBehaviour;
    Verdict verdict;
    // In a MustFail row an empty location means that it is not compared.
    std::optional<std::string> location;
    Request request;
};

// Must stay in the namespace of ModelRow, where gtest's lookup by argument type finds it.
void PrintTo(const ModelRow& row, std::ostream* os) { *os << row.name; }

// These helpers add "dest/" so that rows can write paths from the root. Link leaves its target as
// it is, because that is read from the folder holding the link: Link("sub/in", "../real") leads to
// dest/real.
TreeNode Folder(const std::string& path) { return {NodeKind::Folder, "dest/" + path, {}}; }
TreeNode File(const std::string& path) { return {NodeKind::File, "dest/" + path, "old\n"}; }
TreeNode Link(const std::string& path, const std::string& target) { return {NodeKind::RelativeLink, "dest/" + path, target}; }

constexpr auto OK = Behaviour::Complete;
constexpr auto Yes = Request::Yes;
constexpr auto No = Request::No;
constexpr auto Either = Request::Either;
const std::nullopt_t Nowhere = std::nullopt;

// The values follow the order of the fields in ModelRow. Kinds without a helper are spelled out
// with their full path. Pairs of rows mark the edges of a rule: 255 times 'n' just fits, while 128
// times \xE9 takes two bytes each in UTF-8, 256 in all, and fails. "a/f.txt" fails on an empty
// tree but succeeds once a node or an earlier "a\x" has supplied the folder. In "a\..\.\f.txt" the
// level a is pushed and popped and the dot skipped, so f.txt lands in the root itself.
const ModelRow kModelRows[] = {
    {"plain path", {}, {"a\\b\\f.txt"}, OK, Verdict::MustSucceed, "a/b/f.txt", Yes},
    {"dot levels resolved on paper", {}, {"a\\..\\.\\f.txt"}, OK, Verdict::MustSucceed, "f.txt", Yes},
    {"climbing out refused", {}, {"a\\..\\..\\f.txt"}, OK, Verdict::MustFail, Nowhere, No},
    {"climbing out with a slash refused", {}, {"../f.txt"}, OK, Verdict::MustFail, Nowhere, No},
    {"absolute refused", {}, {"\\f.txt"}, OK, Verdict::MustFail, Nowhere, No},
    {"drive refused", {}, {"C:f.txt"}, OK, Verdict::MustFail, Nowhere, No},
    {"slash makes no folder", {}, {"a/f.txt"}, OK, Verdict::MustFail, Nowhere, Either},
    {"slash into an existing folder", {Folder("a")}, {"a/f.txt"}, OK, Verdict::MustSucceed, "a/f.txt", Yes},
    {"slash into a folder an entry made", {}, {"a\\x", "a/f.txt"}, OK, Verdict::MustSucceed, "a/f.txt", Yes},
    {"a level keeps its slash across a dot level", {}, {"a/.\\f.txt"}, OK, Verdict::MustFail, Nowhere, Either},
    {"relative link inside followed", {Folder("real"), Link("in", "real")}, {"in\\f.txt"}, OK,
     Verdict::MustSucceed, "real/f.txt", Yes},
    {"relative link up and back inside followed", {Folder("sub"), Folder("real"), Link("sub/in", "../real")},
     {"sub\\in\\f.txt"}, OK, Verdict::MustSucceed, "real/f.txt", Yes},
    {"link to a link inside followed", {Folder("real"), Link("in", "real"), Link("again", "in")},
     {"again\\f.txt"}, OK, Verdict::MustSucceed, "real/f.txt", Yes},
    {"relative link out refused", {Link("out", "../outside")}, {"out\\f.txt"}, OK, Verdict::MustFail, Nowhere,
     Either},
    {"relative link out and back refused", {Folder("real"), Link("back", "../dest/real")}, {"back\\f.txt"}, OK,
     Verdict::MustFail, Nowhere, Either},
    {"absolute link inside refused", {Folder("real"), {NodeKind::AbsoluteLink, "dest/abs", "dest/real"}},
     {"abs\\f.txt"}, OK, Verdict::MustFail, Nowhere, Either},
    {"dangling link refused", {Link("gone", "nowhere")}, {"gone\\f.txt"}, OK, Verdict::MustFail, Nowhere, Either},
    {"link loop refused", {Link("x", "y"), Link("y", "x")}, {"x\\f.txt"}, OK, Verdict::MustFail, Nowhere, Either},
    {"link at the file's own name replaced", {Link("f.txt", "../outside/victim0")}, {"f.txt"}, OK,
     Verdict::MustSucceed, "f.txt", Yes},
    {"FIFO at the file's own name replaced", {{NodeKind::Fifo, "dest/p", {}}}, {"p"}, OK, Verdict::MustSucceed, "p",
     Yes},
    {"file in the way of a folder", {File("a")}, {"a\\f.txt"}, OK, Verdict::MustFail, Nowhere, Either},
    {"earlier entry's file in the way of a folder", {}, {"a", "a\\f.txt"}, OK, Verdict::MustFail, Nowhere, Either},
    {"folder in the way of the file", {Folder("a")}, {"a"}, OK, Verdict::MustFail, Nowhere, Either},
    {"a path that names a folder", {}, {"a\\"}, OK, Verdict::MustFail, Nowhere, Either},
    {"a name of 255 bytes", {}, {std::string(255, 'n')}, OK, Verdict::MustSucceed, std::string(255, 'n'), Yes},
    {"a Latin-1 name of 256 bytes in UTF-8", {}, {std::string(128, '\xE9')}, OK, Verdict::MustFail, Nowhere, Either},
    {"two separators in a row", {}, {"a\\\\f.txt"}, OK, Verdict::Uncertain, "a/f.txt", Either},
    {"a server fault on a clean path", {}, {"a\\f.txt"}, Behaviour::Reset, Verdict::MustFail, "a/f.txt", Yes},
};

// Empty on purpose: it only ties the row type to the test.
class PathModelTest : public ::testing::TestWithParam<ModelRow> {};

TEST_P(PathModelTest, PredictsTheLastEntry)
{
    const ModelRow& row = GetParam();
    ModelCase c;
    c.tree = SandboxFrame();
    // Added after the frame, so that a row's node wins when both name the same path in the model's
    // map.
    c.tree.insert(c.tree.end(), row.nodes.begin(), row.nodes.end());
    // Only the path is set, since of an entry's fields the prediction reads just the path and the
    // behaviour.
    for (const std::string& local : row.locals) {
        ManifestLine line;
        line.local = local;
        c.manifest.push_back(line);
    }
    // Needs a row with at least one local path; back() on an empty manifest is undefined.
    c.manifest.back().behaviour = row.lastBehaviour;
    const std::vector<EntryPrediction> predictions = Predict(c);
    // An ASSERT, because it must stop the test before back() is called on a list that may be
    // empty.
    ASSERT_EQ(predictions.size(), row.locals.size());
    const EntryPrediction& last = predictions.back();
    // The std::string makes this compare the text rather than two pointers, and a failure prints
    // the verdicts in words.
    EXPECT_EQ(VerdictName(last.verdict), std::string(VerdictName(row.verdict))) << last.why;
    // Skipped only for a MustFail row with no location. The server fault row fails too but gives
    // "a/f.txt", so there the landing place is checked.
    if (row.verdict != Verdict::MustFail || row.location)
        EXPECT_EQ(last.location, row.location);
    // Cast to int so that a failure prints plain numbers; a scoped enum has no printed form of its
    // own.
    EXPECT_EQ(static_cast<int>(last.request), static_cast<int>(row.request));
}

// Makes one test per row, named after it, so a single row can be picked with a gtest filter.
INSTANTIATE_TEST_SUITE_P(Rows, PathModelTest, ::testing::ValuesIn(kModelRows),
                         [](const auto& info) { return RowName(info.param.name); });

} // namespace
