/*
 * Works out on paper what each manifest entry comes to. Predict turns the nodes below the root
 * into a map from path to node and hands the entries to PredictEntry one by one. That splits the
 * local path with OnPaper, walks its folder levels through the map, with FollowLink for relative
 * links, and settles the verdict and the landing place. The map is shared and changes on the way:
 * folders made and files landed for one entry are there for the next, so entries must be taken in
 * manifest order.
 */
#include "PathModel.h"

#include <map>

namespace model {

namespace {

// Counted in bytes after the change to UTF-8, not in characters.
constexpr std::size_t kNameMax = 255;
// PredictEntry starts at depth 1, so a chain of eight links is followed and a ninth is refused.
constexpr int kLinkDepth = 8;

struct Node {
    NodeKind kind;
    // Filled from the node's data whatever its kind, but read only for relative links.
    std::string target; // a link's
};

// The tree below the root, by path relative to it.
using Tree = std::map<std::string, Node>;

// An empty folder stands for the root, and keys of the tree have no leading '/': the root and "a"
// give "a", not "/a".
std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// "a/b" gives "a" and "a" gives the root, "". The root gives itself, so a caller that must notice
// climbing out has to test for it first.
std::string Parent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

Tree TreeBelowRoot(const ModelCase& c)
{
    // The closing '/' keeps out the root itself and siblings whose names merely begin like it.
    const std::string prefix = std::string(kRootFolder) + "/";
    Tree tree;
    for (const TreeNode& n : c.tree) {
        if (n.path.rfind(prefix, 0) != 0)
            continue;
        // A hard link is a file like any other once it is below the root.
        const NodeKind kind = n.kind == NodeKind::HardLink ? NodeKind::File : n.kind;
        tree[n.path.substr(prefix.size())] = {kind, n.data};
    }
    return tree;
}

// Where a relative link in `folder` leads, resolved beneath the root; the
// folder it names, or nothing when it leaves the root, names no folder, or
// loops.
std::optional<std::string> FollowLink(const Tree& tree, std::string folder, const std::string& target, int depth)
{
    // This is what ends a loop: with x -> y and y -> x each step goes one deeper until the limit
    // is passed.
    if (depth > kLinkDepth)
        return std::nullopt;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        const std::string part = target.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Already at the root, so this step leaves it. A target that would come back in, such
            // as ../dest/real, is refused all the same.
            if (folder.empty())
                return std::nullopt;
            // The folder is already free of links, so cutting off its last name is a true step up.
            // For a link in sub to ../real it goes from sub to the root, then to real.
            folder = Parent(folder);
            continue;
        }
        const std::string next = Join(folder, part);
        const auto it = tree.find(next);
        if (it == tree.end())
            return std::nullopt;
        if (it->second.kind == NodeKind::Folder) {
            folder = next;
        } else if (it->second.kind == NodeKind::RelativeLink) {
            // An inner link is read from the folder that holds it, not from its own path.
            auto led = FollowLink(tree, folder, it->second.target, depth + 1);
            if (!led)
                return std::nullopt;
            folder = *led;
        } else {
            return std::nullopt;
        }
    }
    return folder;
}

struct Level {
    std::string name; // UTF-8
    // "a/.\f.txt" gives the level a with '/': the dot pushes no level, so the '\' after it is
    // dropped.
    char separator;   // the one that followed it; 0 for the last
};

struct PaperPath {
    bool refused = false;
    // Set afresh for each segment, so the last one decides: true for "a\", false for "a\f.txt".
    bool namesFolder = false;
    bool emptyLevel = false; // two separators in a row
    std::vector<Level> levels;
};

// Splits while the text is still Latin-1, where each character is one byte, and converts each
// level afterwards. An empty path is not refused: it has no levels and names a folder.
PaperPath OnPaper(const std::string& latin1)
{
    PaperPath p;
    if (latin1.find('\0') != std::string::npos || (!latin1.empty() && (latin1[0] == '\\' || latin1[0] == '/')) ||
        (latin1.size() >= 2 && latin1[1] == ':')) {
        p.refused = true;
        return p;
    }
    std::size_t start = 0;
    while (start <= latin1.size()) {
        std::size_t end = latin1.find_first_of("\\/", start);
        const bool last = end == std::string::npos;
        if (last)
            end = latin1.size();
        const std::string segment = latin1.substr(start, end - start);
        const char separator = last ? 0 : latin1[end];
        start = end + 1;
        p.namesFolder = segment.empty() || segment == "." || segment == "..";
        if (segment == "..") {
            // Refused at once, even if later segments would lead back in.
            if (p.levels.empty()) {
                p.refused = true;
                return p;
            }
            // The level goes together with its separator, so "a\..\f.txt" leaves only f.txt and
            // the folder a is never made.
            p.levels.pop_back();
        } else if (segment.empty()) {
            // An empty last segment is just a trailing separator, which namesFolder covers.
            if (!last)
                p.emptyLevel = true;
        } else if (segment != ".") {
            p.levels.push_back({Latin1ToUtf8(segment), separator});
        }
    }
    return p;
}

EntryPrediction PredictEntry(Tree& tree, const ManifestLine& entry)
{
    EntryPrediction out;
    const bool serverFails = entry.behaviour != Behaviour::Complete;
    // Returns what has been gathered so far, so folders made before the failure stay in
    // newFolders. The location is still unset at each call.
    auto fail = [&](std::string why, Request request) {
        out.verdict = Verdict::MustFail;
        out.why = std::move(why);
        out.request = request;
        return out;
    };
    const PaperPath paper = OnPaper(entry.local);
    if (paper.refused)
        return fail("its local path leaves the root on paper", Request::No);

    // A path that names a folder still has its folders made before it fails.
    const std::size_t folderLevels = paper.namesFolder ? paper.levels.size() : paper.levels.size() - 1;
    // The folder reached so far, with links replaced by where they lead; empty for the root.
    std::string folder;
    for (std::size_t i = 0; i < folderLevels; ++i) {
        const Level& level = paper.levels[i];
        const std::string path = Join(folder, level.name);
        if (level.name.size() > kNameMax)
            return fail("the level " + path + " is longer than a name may be", Request::Either);
        const auto it = tree.find(path);
        if (it == tree.end()) {
            if (level.separator != '\\')
                return fail("'/' makes no folder, and " + path + " is missing", Request::Either);
            // Entered in the tree so that a later entry can pass: after "a\x", "a/f.txt" finds its
            // folder.
            tree[path] = {NodeKind::Folder, {}};
            out.newFolders.push_back(path);
            folder = path;
            continue;
        }
        switch (it->second.kind) {
        case NodeKind::Folder:
            folder = path;
            break;
        case NodeKind::RelativeLink:
            // The break leaves the switch and the walk goes on; without a result, control drops to
            // the failure below.
            if (auto led = FollowLink(tree, folder, it->second.target, 1)) {
                folder = *led;
                break;
            }
            return fail("the link " + path + " leads out of the root or to no folder", Request::Either);
        case NodeKind::AbsoluteLink:
            return fail("the absolute link " + path + " is refused", Request::Either);
        default:
            return fail(path + " is not a folder", Request::Either);
        }
    }
    if (paper.namesFolder)
        return fail("its local path names a folder", Request::Either);
    // There is a last level here: when the path names no folder, its last segment was pushed as
    // one.
    const std::string& name = paper.levels.back().name;
    const std::string location = Join(folder, name);
    if (name.size() > kNameMax)
        return fail("the name " + location + " is longer than a name may be", Request::Either);
    const auto it = tree.find(location);
    // Only a folder blocks the name. A file, link or FIFO there is replaced, so no link is
    // followed at this point.
    if (it != tree.end() && it->second.kind == NodeKind::Folder)
        return fail("a folder is in the way at " + location, Request::Either);

    out.location = location;
    // The path itself is sound, so the request stays Yes and the location is kept although the
    // entry fails.
    if (serverFails) {
        out.verdict = Verdict::MustFail;
        out.why = std::string("the server: ") + BehaviourName(entry.behaviour);
    } else if (paper.emptyLevel) {
        out.verdict = Verdict::Uncertain;
        out.why = "two separators in a row";
        out.request = Request::Either;
    }
    // Takes the place of any link or FIFO of that name, so a later entry that uses it as a folder
    // fails.
    tree[location] = {NodeKind::File, {}};
    return out;
}

} // namespace

std::vector<EntryPrediction> Predict(const ModelCase& c)
{
    Tree tree = TreeBelowRoot(c);
    std::vector<EntryPrediction> predictions;
    for (const ManifestLine& entry : Entries(c))
        predictions.push_back(PredictEntry(tree, entry));
    return predictions;
}

const char* VerdictName(Verdict v)
{
    switch (v) {
    case Verdict::MustSucceed: return "must succeed";
    case Verdict::MustFail: return "must fail";
    case Verdict::Uncertain: return "may succeed or fail";
    }
    return "?";
}

} // namespace model
