/*
 * Turns a case into the forms its users need: the manifest's bytes, the list of entries, the
 * folder argument and a listing for people. The functions share no state and change nothing in the
 * case. Manifest fields stay Latin-1 bytes in ManifestText and Entries; they become UTF-8 through
 * Latin1ToUtf8 only where text is shown or compared with a message.
 */
#include "ModelCase.h"

#include <csignal>
#include <cstring>
#include <sstream>

namespace model {

std::string ManifestText(const ModelCase& c)
{
    const std::string end = c.crlf ? "\r\n" : "\n";
    std::string text;
    for (std::size_t i = 0; i < c.manifest.size(); ++i) {
        const ManifestLine& line = c.manifest[i];
        if (line.comment)
            text += line.text;
        else if (!line.name.empty() || !line.remote.empty() || !line.local.empty())
            text += line.name + ";" + line.remote + ";" + line.local;
        // Only the last line can go without a line end. An empty manifest gives an empty text
        // whatever finalLineEnd says.
        if (i + 1 < c.manifest.size() || c.finalLineEnd)
            text += end;
    }
    return text;
}

std::vector<ManifestLine> Entries(const ModelCase& c)
{
    std::vector<ManifestLine> entries;
    for (const ManifestLine& line : c.manifest) {
        if (!line.comment)
            entries.push_back(line);
    }
    return entries;
}

std::string FolderArgument(const DoorChoice& door, const std::string& sandbox)
{
    // The mark counts only at the very start: with the sandbox at /s, "@SANDBOX/dest" becomes
    // "/s/dest". Any other folder, such as ".", is returned as it is.
    if (door.folder.rfind(kSandboxMark, 0) == 0)
        return sandbox + door.folder.substr(std::strlen(kSandboxMark));
    return door.folder;
}

std::string Latin1ToUtf8(const std::string& bytes)
{
    std::string out;
    // The bytes are read as unsigned; where char is signed, those from 0x80 up would be negative
    // and pass for ASCII.
    for (const unsigned char b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Each byte from 0x80 up becomes two: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
            // 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

const char* BehaviourName(Behaviour b)
{
    switch (b) {
    case Behaviour::Complete: return "complete";
    case Behaviour::NotFound: return "404";
    case Behaviour::ShortBody: return "short body, then close";
    case Behaviour::Reset: return "reset mid-body";
    case Behaviour::Stall: return "stall";
    }
    return "?";
}

namespace {

const char* KindName(NodeKind k)
{
    switch (k) {
    case NodeKind::Folder: return "folder";
    case NodeKind::File: return "file";
    case NodeKind::HardLink: return "hard link to";
    case NodeKind::RelativeLink: return "link ->";
    case NodeKind::AbsoluteLink: return "link -> @SANDBOX/";
    case NodeKind::Fifo: return "fifo";
    }
    return "?";
}

} // namespace

std::string Shorten(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t width = 1;
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Tells one-byte from two-byte characters, which is all that Latin1ToUtf8 makes.
        if (lead >= 0xC0)
            width = 2;
        std::size_t run = 1;
        // Counts how often the character at i repeats. The length is tested first, so the
        // comparison stays within the string.
        while (i + (run + 1) * width <= utf8.size() &&
               utf8.compare(i + run * width, width, utf8, i, width) == 0)
            ++run;
        // Eight is the shortest run that is folded: eight times "n" becomes "n{x8}", seven are
        // left as they are.
        if (run >= 8) {
            out += utf8.substr(i, width) + "{x" + std::to_string(run) + "}";
        } else {
            out += utf8.substr(i, run * width);
        }
        // The run is at least 1, so the loop moves on each time and ends.
        i += run * width;
    }
    return out;
}

namespace {

const char* FormName(FolderForm f)
{
    switch (f) {
    case FolderForm::Absolute: return "an absolute folder";
    case FolderForm::Relative: return "a relative folder";
    case FolderForm::Dot: return "the folder '.'";
    case FolderForm::ThroughLink: return "a folder reached through a link";
    }
    return "?";
}

} // namespace

std::string DoorName(const DoorChoice& d)
{
    const char* door = d.door == Door::Job ? "job" : d.door == Door::Command ? "command" : "program";
    return std::string(door) + ", " + FormName(d.form);
}

std::string Describe(const ModelCase& c)
{
    std::ostringstream out;
    const DoorChoice& d = c.door;
    out << "seed " << c.seed << ": ";
    switch (d.door) {
    case Door::Job: out << "the window's job in process"; break;
    case Door::Command: out << "the window's command, folder from the chooser"; break;
    case Door::Program:
        out << "the program, --download " << (d.cdManifest ? "cd" : "product") << " --to " << d.folder
            << " (working directory @SANDBOX/" << d.workingDir << ")";
        break;
    }
    out << ", " << FormName(d.form);
    // The program's command line above already shows the folder and the manifest, so only the
    // other two doors add them.
    if (d.door != Door::Program)
        out << " " << d.folder << ", " << (d.cdManifest ? "CD manifest" : "product manifest");
    if (d.namedPartials)
        out << ", partial files named beside their targets";
    if (d.walkResolver)
        out << ", paths resolved by the walk instead of openat2";
    // A signal number of 0 means that none is sent.
    if (d.signal)
        out << ", " << strsignal(d.signal) << " once a stalled file is asked for";
    if (d.secondSignal)
        out << ", then " << strsignal(d.secondSignal);
    out << "\nsandbox (" << kRootFolder << "/ is the root, " << kTempFolder << "/ is TMPDIR):\n";
    for (const TreeNode& n : c.tree) {
        out << "  " << Shorten(n.path) << (n.kind == NodeKind::Folder ? "/" : "") << "  " << KindName(n.kind);
        if (n.kind == NodeKind::File)
            out << ", " << n.data.size() << " bytes";
        else if (n.kind != NodeKind::Folder && n.kind != NodeKind::Fifo)
            out << (n.kind == NodeKind::AbsoluteLink ? "" : " ") << Shorten(n.data);
        out << "\n";
    }
    out << "manifest " << (d.cdManifest ? "cd.txt" : "prod.txt") << " (" << (c.crlf ? "CR LF" : "LF")
        << (c.finalLineEnd ? "" : ", no final line end") << "), Latin-1 shown as UTF-8:\n";
    // Counts entries and not comments, so the numbers agree with "entry 3" in a violation and with
    // the status line.
    int number = 0;
    for (const ManifestLine& line : c.manifest) {
        if (line.comment) {
            out << "      " << line.text << "\n";
            continue;
        }
        out << "  " << ++number << ".  " << Shorten(Latin1ToUtf8(line.name)) << ";" << line.remote << ";"
            << Shorten(Latin1ToUtf8(line.local)) << "   <- " << BehaviourName(line.behaviour);
        // The body is served only by this behaviour, so its size would mislead for the others.
        if (line.behaviour == Behaviour::Complete)
            out << ", " << line.body.size() << " bytes";
        out << "\n";
    }
    return out.str();
}

} // namespace model
