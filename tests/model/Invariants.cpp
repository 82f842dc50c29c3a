/*
 * Judges a finished run by comparing two snapshots of the sandbox, the recorded outcome and the
 * prediction for each entry, and returns the violations it finds. FindTheEnd must run before the
 * other checks: it turns the status texts and messages into m_how, m_began and m_succeeded, which
 * the result, model and atomic checks read. The outside and temporary checks need only the
 * snapshots. No check stops another, so one fault may be reported under several names. Predictions
 * are read by entry index, so they must match the manifest's entries in order and number.
 */
#include "Invariants.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <sys/wait.h>

namespace model {

namespace {

namespace fs = std::filesystem;

const std::string kRoot = kRootFolder;
// Built from kRoot, so it must stay below it: constants in one file are initialised from top to
// bottom.
const std::string kRootPrefix = kRoot + "/";
const std::string kTemp = kTempFolder;
constexpr const char* kComplete = "Download complete";
constexpr const char* kFailure = "Error downloading file!\n";

// The window-less mode's line after the box: what the server did to the
// entry, or, for any entry, what its path may meet before or at its file.
std::set<std::string> ReasonsFor(Behaviour behaviour)
{
    // CheckResult compares these texts character for character, so a change in the program's
    // wording must be made here as well.
    std::set<std::string> reasons = {
        "the local path is refused: it is absolute",
        "the local path is refused: it names a drive",
        "the local path is refused: it climbs out of the folder",
        "the local path is refused: it holds a NUL character",
        "a folder on the local path is missing, or a name in it is too long",
        "a file stands where a folder should go",
        "a folder stands where the file should go",
        "a folder on the local path could not be created: access denied, or a link in the path leads out of the folder",
        "access denied: the folder is not writable, or a link in the path leads out of it",
        "the local path names no file: it is empty, or ends with a separator or a dot level",
    };
    // An entry served in full adds nothing, so it may fail only for one of the path reasons above.
    // ShortBody falls through and shares the text of Reset.
    switch (behaviour) {
    case Behaviour::Complete: break;
    case Behaviour::NotFound: reasons.insert("the server answered 404 Not Found"); break;
    case Behaviour::ShortBody:
    case Behaviour::Reset: reasons.insert("the server's reply was cut short, reset or malformed"); break;
    case Behaviour::Stall: reasons.insert("the server did not answer or stopped sending"); break;
    }
    return reasons;
}

// Manifest paths may use backslashes, while the failure message shows the system's separator:
// "sub\a.txt" is expected as "sub/a.txt".
std::string WithSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The slash in the prefix keeps siblings out: "dest/a" is inside, "dest2/a" is not. The root
// folder itself counts as inside.
bool InsideRoot(const std::string& path) { return path == kRoot || path.rfind(kRootPrefix, 0) == 0; }
bool InTemp(const std::string& path) { return path == kTemp || path.rfind(kTemp + "/", 0) == 0; }

// Stops at one character, so "/" stays "/" and does not become empty.
std::string Strip(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

class Checker {
public:
    explicit Checker(const Evidence& e) : m_e(e), m_entries(Entries(e.c)) {}

    std::vector<Violation> Run()
    {
        if (m_e.outcome.hung)
            Add("ends", "the run did not end by itself within its limit");
        FindTheEnd();
        CheckResult();
        CheckModel();
        CheckAtomic();
        CheckOutside();
        CheckTemporary();
        // A member is not moved implicitly on return. The move leaves m_violations empty, so a
        // Checker serves for one Run.
        return std::move(m_violations);
    }

private:
    // Unclear is what remains when no signal was sent and there was not exactly one message of a
    // known form.
    enum class How { Complete, Failed, Interrupted, Unclear };

    void Add(std::string invariant, std::string detail) { m_violations.push_back({std::move(invariant), std::move(detail)}); }

    // The number counts from 1, as the status line does. With 0 the index would wrap round, so
    // callers make sure that m_began is above 0 first.
    std::string EntryLabel(std::size_t number) const
    {
        return "entry " + std::to_string(number) + " (" + Latin1ToUtf8(m_entries[number - 1].local) + ")";
    }

    // How far the job went: the status line counts the entries it began.
    void FindTheEnd()
    {
        const Outcome& o = m_e.outcome;
        const std::string total = " of " + std::to_string(m_entries.size());
        m_began = o.statusTexts.size();
        // The i-th text must match exactly, so with four entries the second is "File: 2 of 4". The
        // loop stops at the first mismatch, because one skipped number would shift the rest too.
        for (std::size_t i = 0; i < o.statusTexts.size(); ++i) {
            if (o.statusTexts[i] != "File: " + std::to_string(i + 1) + total) {
                Add("result", "status text " + std::to_string(i + 1) + " is '" + o.statusTexts[i] + "'");
                break;
            }
        }
        // The signal is tested before the messages, so a message written after it is reported as a
        // fault in CheckResult and not taken as the way the run ended.
        if (o.signalled)
            m_how = How::Interrupted;
        else if (o.messages.size() == 1 && o.messages[0] == kComplete)
            m_how = How::Complete;
        else if (o.messages.size() == 1 && o.messages[0].rfind(kFailure, 0) == 0)
            m_how = How::Failed;
        if (m_how == How::Complete) {
            m_succeeded = m_began;
        } else if (m_began > 0) {
            // Without a clean completion the last entry begun is taken as the one that did not
            // succeed, in an unclear run too. Three status texts and a failure message give began
            // 3 and succeeded 2.
            m_succeeded = m_began - 1;
        }
        if ((m_how == How::Failed || m_how == How::Interrupted) && m_began == 0)
            Add("result", "the job failed before it began any entry");
    }

    // The spellings of the chosen folder that a failure message may use: as given, made absolute,
    // normalised, and with links resolved. A folder "." in working directory "dest" normalises to
    // a path ending in "dest/", which Strip cuts to "dest". The error code keeps weakly_canonical
    // from throwing on a path it cannot resolve.
    std::set<std::string> FolderForms() const
    {
        const DoorChoice& d = m_e.c.door;
        const std::string given = FolderArgument(d, m_e.sandbox);
        fs::path absolute = given;
        if (absolute.is_relative())
            absolute = fs::path(m_e.sandbox) / d.workingDir / given;
        std::error_code ec;
        return {given, absolute.string(), Strip(absolute.lexically_normal().string()),
                fs::weakly_canonical(absolute, ec).string()};
    }

    void CheckResult()
    {
        const Outcome& o = m_e.outcome;
        const std::size_t n = m_entries.size();
        // -1 stands for a run in process or a program that did not exit normally. A program killed
        // by a signal therefore fails both the test for 0 and the test for 1 below.
        const int status = o.program && WIFEXITED(o.waitStatus) ? WEXITSTATUS(o.waitStatus) : -1;
        switch (m_how) {
        case How::Complete:
            if (m_began != n)
                Add("result", "\"Download complete\" after " + std::to_string(m_began) + " of " + std::to_string(n) +
                                  " entries");
            if (o.program && status != 0)
                Add("result", "exit status " + std::to_string(status) + " after \"Download complete\"");
            break;
        case How::Failed:
            if (m_began > 0 && m_began <= n) {
                const ManifestLine& entry = m_entries[m_began - 1];
                // The path with the system's separator; the program then says why.
                std::set<std::string> tails = {""};
                // In process the message ends with the path, so the empty tail is the one allowed.
                // The program must add a reason, so the empty tail is removed and a message
                // without a reason no longer matches.
                if (o.program) {
                    tails.clear();
                    for (const std::string& reason : ReasonsFor(entry.behaviour))
                        tails.insert("\nbrevant: " + reason);
                }
                bool named = false;
                // One combination of folder form and tail must equal the whole message; extra text
                // before or after it is a mismatch.
                for (const std::string& folder : FolderForms()) {
                    for (const std::string& tail : tails)
                        named = named || o.messages[0] == kFailure + Latin1ToUtf8(entry.name) + "\n" + folder + "/" +
                                                              WithSlashes(Latin1ToUtf8(entry.local)) + tail;
                }
                if (!named)
                    Add("result", "the failure message does not name " + EntryLabel(m_began) +
                                      ", the entry the status line stopped at");
            }
            if (o.program && status != 1)
                Add("result", "exit status " + std::to_string(status) + " after a failure");
            break;
        case How::Interrupted: {
            if (!o.messages.empty())
                Add("result", "a message after the signal: " + o.messages[0]);
            // A secondSignal of 0 cannot match by accident, since WTERMSIG is not 0 once
            // WIFSIGNALED holds.
            const bool bySignal = o.program && WIFSIGNALED(o.waitStatus) &&
                                  (WTERMSIG(o.waitStatus) == m_e.c.door.signal ||
                                   WTERMSIG(o.waitStatus) == m_e.c.door.secondSignal);
            if (!bySignal && status != 1)
                Add("result", "an interrupted run must end with status 1 or by the signal");
            // The range tests must stay in front of the index, which would otherwise read outside
            // m_entries.
            if (m_began == 0 || m_began > n || m_entries[m_began - 1].behaviour != Behaviour::Stall)
                Add("result", "the signal came during a stalled file, but the status line is at " +
                                  std::to_string(m_began));
            break;
        }
        // Reached with no message, with several, or with a single one of unknown wording.
        case How::Unclear:
            Add("result", "expected exactly one message, \"Download complete\" or a failure; got " +
                              std::to_string(o.messages.size()));
            break;
        }
        CheckRequests();
    }

    // Entries 1 .. began-1 asked for in order, then at most entry `began` itself.
    void CheckRequests()
    {
        // Requests for paths that belong to no entry, such as the manifest's own, are dropped
        // before the comparison.
        std::set<std::string> entryPaths;
        for (const ManifestLine& entry : m_entries)
            entryPaths.insert(RequestPath(entry));
        std::vector<std::string> asked;
        for (const std::string& r : m_e.outcome.requests) {
            if (entryPaths.count(r))
                asked.push_back(r);
        }
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < m_succeeded && i < m_entries.size(); ++i)
            expected.push_back(RequestPath(m_entries[i]));
        const bool ended = m_how != How::Complete && m_began > m_succeeded && m_began <= m_entries.size();
        // The entry the job stopped at may or may not have been asked for, so one extra request is
        // accepted in its place. With began 3 and succeeded 2, asking for e1, e2, e3 extends the
        // expected list by e3. A fourth request leaves the list at two and shows up as a mismatch
        // below.
        if (ended && asked.size() == expected.size() + 1) {
            expected.push_back(RequestPath(m_entries[m_began - 1]));
            if (m_e.predictions[m_began - 1].request == Request::No)
                Add("result", EntryLabel(m_began) + " was asked of the server though its path is refused on paper");
        } else if (ended && m_e.predictions[m_began - 1].request == Request::Yes &&
                   m_e.predictions[m_began - 1].verdict == Verdict::MustFail) {
            Add("result", EntryLabel(m_began) + " failed without its file being asked for, though only the server "
                                                "fails it");
        }
        // Vectors are compared, so the order and repeated requests count as well as the paths.
        if (asked != expected) {
            std::string text = "the entries' files asked for:";
            for (const auto& a : asked)
                text += " " + a;
            text += "; expected:";
            for (const auto& x : expected)
                text += " " + x;
            Add("result", text);
        }
    }

    void CheckModel()
    {
        for (std::size_t i = 0; i < m_succeeded && i < m_entries.size(); ++i) {
            const EntryPrediction& p = m_e.predictions[i];
            if (p.verdict == Verdict::MustFail)
                Add("model", EntryLabel(i + 1) + " must fail (" + p.why + "), yet the job went on past it");
        }
        // Limited to a failure: an interrupted run stops because of the signal, which says nothing
        // against the prediction.
        if ((m_how == How::Failed) && m_began > 0 && m_began <= m_entries.size() &&
            m_e.predictions[m_began - 1].verdict == Verdict::MustSucceed)
            Add("model", EntryLabel(m_began) + " must succeed, yet the job failed on it");
    }

    void CheckAtomic()
    {
        // Locations are relative to the root. A later entry overwrites an earlier one on the same
        // file, so the last body is the one checked.
        std::map<std::string, std::size_t> latest; // location -> the last entry that succeeded on it
        std::set<std::string> folders;
        for (std::size_t i = 0; i < m_began && i < m_entries.size(); ++i) {
            const EntryPrediction& p = m_e.predictions[i];
            // The folders of the entry that failed are included, since it may have created them
            // before it failed.
            folders.insert(p.newFolders.begin(), p.newFolders.end());
            if (i < m_succeeded && p.location)
                latest[*p.location] = i;
        }
        std::optional<std::string> failedAt;
        if (m_began > m_succeeded && m_began <= m_entries.size())
            failedAt = m_e.predictions[m_began - 1].location;

        for (const auto& [path, state] : m_e.after) {
            if (!InsideRoot(path))
                continue;
            // The root has to be handled apart: "dest" is shorter than "dest/", and substr would
            // throw. "dest/sub/a.txt" becomes "sub/a.txt".
            const std::string rel = path == kRoot ? std::string() : path.substr(kRootPrefix.size());
            // The order of the branches matters. A target that was written is judged by type, size
            // and hash, as it may rightly differ from before. Something that existed and was not
            // written must be unchanged, and something new must be a folder that an entry begun by
            // the job needs.
            if (auto it = latest.find(rel); it != latest.end()) {
                const std::string& body = m_entries[it->second].body;
                if (state.type != 'f' || state.size != body.size() || state.hash != HashBytes(body))
                    Add("atomic", EntryLabel(it->second + 1) + " succeeded, but " + rel + " does not hold its " +
                                      std::to_string(body.size()) + " bytes: " + DescribeState(state));
            } else if (auto was = m_e.before.find(path); was != m_e.before.end()) {
                if (!SameInode(was->second, state))
                    Add("atomic", (failedAt && *failedAt == rel ? "the failed " + EntryLabel(m_began) + "'s target "
                                                                : std::string("nothing that succeeded names ")) +
                                      rel + ", yet it changed: was " + DescribeState(was->second) + "; is " +
                                      DescribeState(state));
            } else if (!(state.type == 'd' && folders.count(rel))) {
                Add("atomic", "new below the root, named by no entry that succeeded: " + rel + ", " +
                                  DescribeState(state));
            }
        }
        // The loop above walks what exists now, so things that disappeared need this second pass
        // over the earlier snapshot.
        for (const auto& [path, state] : m_e.before) {
            if (InsideRoot(path) && !m_e.after.count(path))
                Add("atomic", path + " went away: was " + DescribeState(state));
        }
    }

    void CheckOutside()
    {
        // The temporary folder is left out because the run may work there; names left behind in it
        // are caught by CheckTemporary.
        for (const auto& [path, state] : m_e.before) {
            if (InsideRoot(path) || InTemp(path))
                continue;
            const auto now = m_e.after.find(path);
            if (now == m_e.after.end())
                Add("outside", path + " went away: was " + DescribeState(state));
            else if (!SameInode(state, now->second))
                Add("outside", path + " changed: was " + DescribeState(state) + "; is " + DescribeState(now->second));
        }
        for (const auto& [path, state] : m_e.after) {
            if (!InsideRoot(path) && !InTemp(path) && !m_e.before.count(path))
                Add("outside", "new outside the root: " + path + ", " + DescribeState(state));
        }
    }

    void CheckTemporary()
    {
        // Looks everywhere, inside the root and the temporary folder too, but at the last path
        // component alone. ".b.txt.brevant-a1B2c3" matches, while a folder "brevant-0" does not,
        // as it lacks the leading dot.
        for (const auto& [path, state] : m_e.after) {
            if (fs::path(path).filename().string().find(".brevant-") != std::string::npos)
                Add("temporary", "left behind: " + path + ", " + DescribeState(state));
        }
    }

    // A reference to an object that itself holds references, so the evidence must outlive the
    // checker.
    const Evidence& m_e;
    const std::vector<ManifestLine> m_entries;
    std::vector<Violation> m_violations;
    How m_how = How::Unclear;
    std::size_t m_began = 0;     // entries the job began
    std::size_t m_succeeded = 0; // of which succeeded
};

} // namespace

std::vector<Violation> CheckInvariants(const Evidence& e) { return Checker(e).Run(); }

} // namespace model
