/*
 * Turns a seed into a complete case by drawing from one random engine: first the tree, then the
 * manifest, then the door and its signals. The three steps share one sequence, so adding, removing
 * or reordering a draw alters what follows for existing seeds. Tree and manifest pick from the
 * same small vocabulary, which is what makes a manifest path run into a link or file already
 * there. Nothing here touches the disk; the result is a description that others build and run.
 */
#include "CaseGenerator.h"

#include <csignal>
#include <random>
#include <set>

namespace model {

namespace {

// Latin-1 names shared by the tree and the manifest, so that entries run
// into the links, files and FIFOs already there.
const char* const kNames[] = {"a", "b", "sub", "real", "in", "out", "x.txt", "y.bin", "\xE9t\xE9", ("Stra\xDF" "e"),
                              "...", "a b", "data", "A", "t.", "x ", "*?"};
// Most levels come from the first, most names from the second, so that
// collisions between a file and a folder happen, but not in every case.
const char* const kFolderNames[] = {"a", "b", "sub", "real", "in", "out", "...", "A", ("Stra\xDF" "e")};
const char* const kFileNames[] = {"x.txt", "y.bin", "\xE9t\xE9", "data", "t.", "x ", "*?", "a b"};
// Link targets as written; the model decides where each one leads.
const char* const kRelativeTargets[] = {"real", "sub", "a", "x.txt", "..", ".", "nowhere", "../outside",
                                        "../outside/victim0", "../dest", "../real", "../../outside", "sub/..",
                                        "in", "../a"};
// Given without the sandbox's own path, which is not known when a case is built from its seed.
const char* const kAbsoluteTargets[] = {"outside", "dest/real", "dest", "outside/victim0", "dest/a"};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The engine's number sequence is fixed by the C++ standard, and a plain modulo keeps clear of the
// library's distributions, whose results may differ between implementations. Below divides by n,
// so n must not be 0.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}
    // 0 <= result < n
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(m_engine() % n); }
    bool Percent(unsigned p) { return Below(100) < p; }
    template <class T, std::size_t N>
    const T& Pick(const T (&items)[N]) { return items[Below(N)]; }
    // Takes one draw per byte and keeps its low eight bits, so the length also shifts the later
    // draws.
    std::string Bytes(std::size_t n)
    {
        std::string out(n, '\0');
        for (char& c : out)
            c = static_cast<char>(m_engine());
        return out;
    }

private:
    std::mt19937_64 m_engine;
};

// NewPlace picks only among folders already added, so a parent precedes what is put in it. The
// frame has to be added first: it supplies the root, without which NewPlace would have nothing to
// pick from.
class TreeBuilder {
public:
    TreeBuilder(Random& random, ModelCase& c) : m_random(random), m_case(c) {}

    void Build()
    {
        for (const TreeNode& n : SandboxFrame())
            Add(n.kind, n.path, n.data);

        if (m_random.Percent(50))
            Add(NodeKind::Folder, "dest/real");
        // The start value is drawn once, so this makes 0 to 4 attempts; one that hits a taken name
        // adds nothing.
        for (std::size_t i = m_random.Below(5); i > 0; --i)
            Add(NodeKind::Folder, NewPlace());
        for (std::size_t i = m_random.Below(5); i > 0; --i)
            Add(NodeKind::File, NewPlace(), "an older copy " + std::to_string(i) + "\n" + m_random.Bytes(m_random.Below(500)));
        // Comes after the files, so that a hard link can name one of them. About 60 percent lead
        // to a file outside the root instead.
        for (std::size_t i = m_random.Below(3); i > 0; --i)
            Add(NodeKind::HardLink, NewPlace(), m_random.Percent(60) ? "outside/victim0" : AnyFileInside());
        for (std::size_t i = m_random.Below(4); i > 0; --i)
            Add(NodeKind::RelativeLink, NewPlace(), m_random.Pick(kRelativeTargets));
        for (std::size_t i = m_random.Below(3); i > 0; --i)
            Add(NodeKind::AbsoluteLink, NewPlace(), m_random.Pick(kAbsoluteTargets));
        if (m_random.Percent(30))
            Add(NodeKind::Fifo, NewPlace());
    }

private:
    void Add(NodeKind kind, const std::string& path, const std::string& data = {})
    {
        // NewPlace reports a taken name as an empty path, and insert refuses a duplicate; either
        // way the node is dropped silently.
        if (path.empty() || !m_taken.insert(path).second)
            return;
        m_case.tree.push_back({kind, path, data});
        if (kind == NodeKind::Folder)
            m_folders.push_back(path);
        if (kind == NodeKind::File && path.rfind("dest/", 0) == 0)
            m_filesInside.push_back(path);
    }

    // A name of the vocabulary in a folder of the root; empty when taken.
    std::string NewPlace()
    {
        std::vector<std::string> inside;
        for (const std::string& f : m_folders) {
            if (f == kRootFolder || f.rfind("dest/", 0) == 0)
                inside.push_back(f);
        }
        const std::string& folder = inside[m_random.Below(inside.size())];
        // The tree gets UTF-8 names, while the manifest keeps the Latin-1 bytes: \xE9 becomes
        // \xC3\xA9 here.
        const std::string path = folder + "/" + Latin1ToUtf8(m_random.Pick(kNames));
        return m_taken.count(path) ? std::string() : path;
    }

    // Falls back to a file outside the root when no file was placed inside.
    std::string AnyFileInside()
    {
        return m_filesInside.empty() ? "outside/victim1" : m_filesInside[m_random.Below(m_filesInside.size())];
    }

    Random& m_random;
    ModelCase& m_case;
    std::set<std::string> m_taken;
    std::vector<std::string> m_folders;
    std::vector<std::string> m_filesInside;
};

// A path that is not bent takes the backslash without using up a draw.
std::string Separator(Random& random, bool bent) { return !bent || random.Percent(70) ? "\\" : "/"; }

std::string LongName(Random& random)
{
    switch (random.Below(4)) {
    case 0: return std::string(255, 'n');
    case 1: return std::string(256, 'n');
    case 2: return std::string(127, '\xE9'); // 254 bytes in UTF-8
    default: return std::string(128, '\xE9'); // 256
    }
}

// Counts entries from 1, so a fault position of 0 means no fault. Comment lines do not use up a
// number.
class ManifestBuilder {
public:
    ManifestBuilder(Random& random, ModelCase& c) : m_random(random), m_case(c) {}

    void Build()
    {
        m_case.crlf = m_random.Percent(70);
        m_case.finalLineEnd = m_random.Percent(85);
        const std::size_t entries = 1 + m_random.Below(7);
        // At most one fault on the server, so that most runs get far.
        if (m_random.Percent(40)) {
            // The fault vanishes if this entry becomes a repeat or a blank line, as Entry then
            // returns before it gives out m_fault.
            m_faultAt = 1 + m_random.Below(entries);
            const Behaviour faults[] = {Behaviour::NotFound, Behaviour::ShortBody, Behaviour::Reset, Behaviour::Stall};
            m_fault = m_random.Pick(faults);
        }
        // Up to two entries whose paths are bent; the others as a publisher writes them.
        for (std::size_t i = m_random.Percent(50) ? 0 : 1 + m_random.Below(2); i > 0; --i)
            m_bent.insert(1 + m_random.Below(entries));
        for (std::size_t i = 1; i <= entries; ++i) {
            if (m_random.Percent(10)) {
                ManifestLine comment;
                comment.comment = true;
                comment.text = m_random.Percent(50) ? "#Name;Remote;Local" : "# a comment";
                m_case.manifest.push_back(comment);
            }
            m_case.manifest.push_back(Entry(i));
        }
        // A blank last line exists only with its line end; without it the file just ends.
        const ManifestLine& last = m_case.manifest.back();
        if (!last.comment && last.name.empty() && last.remote.empty() && last.local.empty())
            m_case.finalLineEnd = true;
    }

private:
    ManifestLine Entry(std::size_t number)
    {
        const std::vector<ManifestLine> earlier = Entries(m_case);
        // A repeat copies address, body and behaviour too, so the server has one consistent answer
        // for it.
        if (!earlier.empty() && m_random.Percent(4))
            return earlier[m_random.Below(earlier.size())]; // the same line twice
        ManifestLine line;
        if (m_random.Percent(2)) {
            // A blank line: an entry of three empty fields, whose address is the base path alone.
            line.behaviour = Behaviour::NotFound;
            return line;
        }
        line.name = EntryName(number);
        // The number keeps addresses apart, so a fault hits just the entry it was meant for and
        // its repeats.
        line.remote = "f/e" + std::to_string(number) + ".bin";
        line.local = !earlier.empty() && m_random.Percent(10) ? earlier[m_random.Below(earlier.size())].local
                                                               : LocalPath(m_bent.count(number) > 0);
        line.behaviour = number == m_faultAt ? m_fault : Behaviour::Complete;
        // About 5 percent are empty, 81 percent below 2000 bytes and 14 percent up to 199999.
        const std::size_t size = m_random.Percent(5)    ? 0
                                 : m_random.Percent(85) ? m_random.Below(2000)
                                                        : m_random.Below(200000);
        line.body = m_random.Bytes(size);
        return line;
    }

    std::string EntryName(std::size_t number)
    {
        const std::string plain = "Entry " + std::to_string(number);
        switch (m_random.Below(20)) {
        // The literal is split because e is a hex digit and would join the escape.
        case 0: return "Donn\xE9" "es " + std::to_string(number);
        case 1: return std::string(300, 'N');
        case 2: return {};
        default: return plain;
        }
    }

    std::string LocalPath(bool bent)
    {
        std::vector<std::string> levels;
        for (std::size_t i = m_random.Below(3); i > 0; --i)
            levels.push_back(m_random.Percent(80) ? m_random.Pick(kFolderNames) : m_random.Pick(kNames));
        levels.push_back(m_random.Percent(80) ? m_random.Pick(kFileNames) : m_random.Pick(kNames));
        // The 31 values split into bands: 12 for dot levels, 3 for a double climb, 5 for a long
        // name, 3 for a leading separator, 2 for a drive letter, 2 for a trailing separator and 4
        // for a doubled one. The value 100 matches none.
        const std::size_t mutation = bent ? m_random.Below(31) : 100;
        if (mutation < 12) {
            // A dot level, or a level climbed back out of.
            const std::size_t at = m_random.Below(levels.size());
            // For a\x.txt and position 1 this gives a\.\x.txt or a\zz\..\x.txt; the file name
            // stays last.
            if (m_random.Percent(50))
                levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(at), ".");
            else
                levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(at), {"zz", ".."});
        } else if (mutation < 15) {
            // Two climbs leave the root unless two folders stand before them: a\..\..\x.txt ends
            // one level above it.
            levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(m_random.Below(levels.size())), {"..", ".."});
        } else if (mutation < 20) {
            levels[m_random.Below(levels.size())] = LongName(m_random);
        }
        std::string path;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (i)
                path += Separator(m_random, bent);
            path += levels[i];
        }
        if (mutation >= 20 && mutation < 23)
            return (m_random.Percent(50) ? "\\" : "/") + path;
        if (mutation >= 23 && mutation < 25)
            return std::string(m_random.Percent(50) ? "C:\\" : "c:/") + path;
        if (mutation >= 25 && mutation < 27)
            return path + Separator(m_random, bent);
        if (mutation >= 27 && mutation < 31 && levels.size() > 1) {
            const std::size_t cut = path.find_first_of("\\/");
            return path.substr(0, cut + 1) + path.substr(cut);
        }
        return path;
    }

    Random& m_random;
    ModelCase& m_case;
    std::set<std::size_t> m_bent;
    std::size_t m_faultAt = 0;
    Behaviour m_fault = Behaviour::Complete;
};

DoorChoice ChooseDoor(Random& random)
{
    DoorChoice d;
    d.cdManifest = random.Percent(50);
    const std::size_t door = random.Below(4);
    if (door < 2) {
        d.door = door == 0 ? Door::Job : Door::Command;
        d.form = random.Percent(60) ? FolderForm::Absolute : FolderForm::ThroughLink;
        // The mark holds the place of the sandbox's path, which is known only when the case is
        // run.
        d.folder = std::string(kSandboxMark) + "/" + (d.form == FolderForm::Absolute ? kRootFolder : kLinkToRoot);
        d.namedPartials = random.Percent(30);
        d.walkResolver = random.Percent(40);
        return d;
    }
    d.door = Door::Program;
    d.workingDir = kWorkFolder;
    switch (random.Below(4)) {
    case 0:
        d.form = FolderForm::Absolute;
        d.folder = std::string(kSandboxMark) + "/" + kRootFolder;
        break;
    case 1:
        d.form = FolderForm::Relative;
        if (random.Percent(50)) {
            d.folder = std::string("../") + kRootFolder;
        } else {
            // An empty working directory means the sandbox itself, so the root is named without
            // climbing.
            d.workingDir = "";
            d.folder = random.Percent(50) ? kRootFolder : std::string("./") + kRootFolder;
        }
        break;
    case 2:
        d.form = FolderForm::Dot;
        d.workingDir = kRootFolder;
        d.folder = ".";
        break;
    default:
        d.form = FolderForm::ThroughLink;
        if (random.Percent(50)) {
            d.folder = std::string(kSandboxMark) + "/" + kLinkToRoot;
        } else {
            d.workingDir = "";
            d.folder = kLinkToRoot;
        }
        break;
    }
    d.signal = random.Pick(kSignals);
    // Redraws until the two differ, which ends only because kSignals holds more than one value.
    if (random.Percent(25)) {
        do
            d.secondSignal = random.Pick(kSignals);
        while (d.secondSignal == d.signal);
    }
    return d;
}

} // namespace

// Folders stand before what they contain, and TreeBuilder copies the list into the case in this
// order, so a new entry belongs after its folder.
std::vector<TreeNode> SandboxFrame()
{
    return {{NodeKind::Folder, kRootFolder, {}},
            {NodeKind::Folder, kOutsideFolder, {}},
            {NodeKind::Folder, kWorkFolder, {}},
            {NodeKind::File, "outside/victim0", "an older good file outside\n"},
            {NodeKind::File, "outside/victim1", std::string(3000, '\x01')},
            {NodeKind::Folder, "outside/sub", {}},
            {NodeKind::File, "outside/sub/victim2", "deeper outside\n"},
            {NodeKind::Fifo, "outside/fifo", {}},
            {NodeKind::File, "work/note", "the working directory's own file\n"},
            {NodeKind::AbsoluteLink, kLinkToRoot, kRootFolder}};
}

ModelCase GenerateCase(std::uint64_t seed)
{
    Random random(seed);
    ModelCase c;
    c.seed = seed;
    TreeBuilder(random, c).Build();
    ManifestBuilder(random, c).Build();
    c.door = ChooseDoor(random);
    return c;
}

} // namespace model
