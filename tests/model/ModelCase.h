// One generated case of the model-based test: a destination tree in a
// private sandbox, a manifest, what the server does with each file, and the
// door the job is entered by. Plain data; Describe prints it as a
// reproduction that a person can rebuild by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace model {

// The sandbox's fixed layout, relative to its top.
inline constexpr const char* kRootFolder = "dest";      // the chosen folder
inline constexpr const char* kOutsideFolder = "outside"; // elsewhere in the sandbox
inline constexpr const char* kWorkFolder = "work";       // a working directory beside the root
inline constexpr const char* kLinkToRoot = "via";        // a link to the root
inline constexpr const char* kTempFolder = "tmp";        // TMPDIR of the run

enum class NodeKind { Folder, File, HardLink, RelativeLink, AbsoluteLink, Fifo };

// One thing made in the sandbox before the run. Paths are relative to the
// sandbox, with '/', in UTF-8.
struct TreeNode {
    NodeKind kind = NodeKind::Folder;
    std::string path;
    // File: its bytes. HardLink: the sandbox path of the file it shares.
    // RelativeLink: the target as written. AbsoluteLink: the sandbox path it
    // names (the sandbox's own absolute path goes in front).
    std::string data;
};

enum class Behaviour { Complete, NotFound, ShortBody, Reset, Stall };

// One line of the manifest: an entry, or a comment that is none.
struct ManifestLine {
    bool comment = false;
    std::string text;   // a comment's text, "#" included
    std::string name;   // the entry's fields, Latin-1 bytes as in the file
    std::string remote; // below the base path; empty on a blank line
    std::string local;
    Behaviour behaviour = Behaviour::Complete;
    std::string body; // served when Complete
};

enum class Door { Job, Command, Program };
enum class FolderForm { Absolute, Relative, Dot, ThroughLink };

struct DoorChoice {
    Door door = Door::Job;
    FolderForm form = FolderForm::Absolute;
    std::string folder;     // as handed over: absolute ones below "@SANDBOX"
    std::string workingDir; // the program's, relative to the sandbox
    bool cdManifest = true;
    bool namedPartials = false; // in process: partial files beside their targets
    bool walkResolver = false;  // in process: the walk that stands in where there is no openat2
    int signal = 0;             // the program: sent once a stalled file is asked for
    int secondSignal = 0;       // and right after it, when not 0
};

struct ModelCase {
    std::uint64_t seed = 0;
    std::vector<TreeNode> tree;
    std::vector<ManifestLine> manifest;
    bool crlf = true;
    bool finalLineEnd = true;
    DoorChoice door;
};

inline constexpr const char* kSandboxMark = "@SANDBOX";

// The manifest file's bytes.
std::string ManifestText(const ModelCase& c);
// The manifest's entries in order: every line but the comments.
std::vector<ManifestLine> Entries(const ModelCase& c);
// The folder as handed over, with the sandbox's path put in.
std::string FolderArgument(const DoorChoice& door, const std::string& sandbox);
std::string Latin1ToUtf8(const std::string& bytes);
const char* BehaviourName(Behaviour b);
// Long runs of one character shown as a count ("n{x255}"), so a name at the
// length limit stays one readable line.
std::string Shorten(const std::string& utf8);
// "program, a relative folder", "job, an absolute folder", ...
std::string DoorName(const DoorChoice& d);
// The whole case as a readable listing.
std::string Describe(const ModelCase& c);

} // namespace model
