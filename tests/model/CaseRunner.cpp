/*
 * Runs one case against a test HTTP server inside this process and gathers what the user would
 * have seen and what the server was asked for. RunCase first loads the server with the manifest,
 * the files and their faults, then sends the case through its door: the program as a child
 * process, or the download code called directly. Both ways fill the same lists of status texts and
 * messages, the child's being taken from its output. A time limit covers each run, so a job that
 * hangs becomes a result instead of blocking the tests.
 */
#include "CaseRunner.h"

#include "BuildPaths.h"
#include "CProduct.h"
#include "CServerLocation.h"
#include "CatalogContext.h"
#include "ChildProgram.h"
#include "DownloadCommands.h"
#include "DownloadProductFiles.h"
#include "FolderRootTesting.h"
#include "IDownloadProgressDlg.h"
#include "ShellScript.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "TestHttpServer.h"
#include "UrlMonTesting.h"
#include "Watchdog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <sstream>

#include <sys/wait.h>

namespace model {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Ends in a slash because manifest and file names are appended to it directly.
constexpr const char* kBasePath = "/install/";
// Limits the in-process run and the child's run; after a kill, the wait for the child's end may
// take as long once more.
constexpr auto kRunLimit = 60s;

void Serve(const ModelCase& c, TestHttpServer& http)
{
    // The names must agree with those in the catalog line below and in the CProduct that
    // RunInProcess builds, or the manifest would not be found.
    const std::string manifest = c.door.cdManifest ? "cd.txt" : "prod.txt";
    http.AddFile("/install/ProductList.txt", "Tessaline;pic.bmp;cd.txt;prod.txt\r\n");
    http.AddFile(kBasePath + manifest, ManifestText(c));
    for (const ManifestLine& entry : Entries(c)) {
        const std::string path = RequestPath(entry);
        // Longer than what is sent, so a cut body is never mistaken for a whole one.
        const std::size_t declared = entry.body.size() + 4096;
        // For a body of 100 bytes, 4196 are declared: the short answer stops at 2098 and the reset
        // comes at 1398, both short of the declared length.
        switch (entry.behaviour) {
        case Behaviour::Complete: http.AddFile(path, entry.body); break;
        case Behaviour::NotFound: http.SetFault(path, Fault::Status(404)); break;
        case Behaviour::ShortBody: http.SetFault(path, Fault::ShortBody(declared, declared / 2)); break;
        case Behaviour::Reset: http.SetFault(path, Fault::ResetMidBody(declared, declared / 3)); break;
        case Behaviour::Stall: http.SetFault(path, Fault::Stall(declared)); break;
        }
    }
}

// The window's side of the job: what the status line was told.
class CStatusRecorder : public IDownloadProgressDlg {
public:
    void SetStatusText(CString strText) override
    {
        // The lock lets a worker thread report a status while another thread reads the list.
        std::lock_guard lock(m_mutex);
        m_texts.push_back(strText.ToUtf8());
    }
    // Returns a copy made under the lock, so the caller can go through it while more texts arrive.
    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// The timeouts, the kind of partial files and the root walk are settings of the whole process;
// they are put back after the run so that the next case starts from the defaults.
void RunInProcess(const ModelCase& c, const fs::path& sandbox, TestHttpServer& http, Outcome& out)
{
    CServerLocation server;
    server.SetHost(CString::FromUtf8(http.HostPort()));
    server.SetBasePath(CString::FromUtf8(kBasePath));
    CProduct product(u"Tessaline", u"", u"cd.txt", u"prod.txt");
    const CString folder = CString::FromUtf8(FolderArgument(c.door, sandbox.string()));
    CShellScript script;
    CStatusRecorder sink;
    // A stall fails within seconds instead of a minute; not within one, so a
    // loaded machine's pause is not taken for a stall.
    SetDownloadTimeoutsForTesting(10, 1, 3);
    UseNamedPartialFilesForTesting(c.door.namedPartials);
    ForceRootWalkForTesting(c.door.walkResolver);
    std::atomic<bool> fired{false};
    {
        Watchdog watchdog(std::chrono::duration_cast<std::chrono::seconds>(kRunLimit), [&] {
            // Set before the shutdown begins, so a run that returns because of the shutdown finds
            // the flag already true.
            fired = true;
            BeginShutdown();
        });
        // The job door passes the folder straight to the download. The other doors go through the
        // commands, which take no folder parameter, so the answer is queued in the script
        // beforehand.
        if (c.door.door == Door::Job) {
            DownloadProductFiles(&server, &product, folder, &sink, c.door.cdManifest);
        } else {
            CProductList list(10);
            // The list keeps a pointer to the local product, which is declared further out and so
            // outlives the list.
            list.AddTail(&product);
            CatalogContext context;
            context.m_pServer = &server;
            context.m_pProductList.store(&list);
            script.QueueFolder(folder);
            if (c.door.cdManifest)
                DownloadProductCD(context, &sink);
            else
                DownloadProduct(context, &sink);
        }
    }
    // A shutdown once begun stays in force, so it has to be reset or each later case in this
    // process would be cut short.
    if (fired) {
        out.hung = true;
        ResetShutdownForTesting();
    }
    ForceRootWalkForTesting(false);
    UseNamedPartialFilesForTesting(false);
    RestoreDownloadTimeoutsForTesting();
    for (const auto& box : script.MessageBoxes())
        out.messages.push_back(box.text.ToUtf8());
    out.statusTexts = sink.Texts();
}

// No display at all: a window-less run that tried to open a window would fail.
ChildOptions ChildEnvironment(const fs::path& sandbox)
{
    // TMPDIR lies in the sandbox so that temporary files show up in its snapshots. Both spellings
    // of no_proxy are set because programs differ in which they read, and requests must reach the
    // local server directly.
    return {.dropEnv = {"DISPLAY", "WAYLAND_DISPLAY", "BREVANT_SERVER"},
            .setEnv = {"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=1",
                       "TMPDIR=" + (sandbox / kTempFolder).string(), "no_proxy=127.0.0.1", "NO_PROXY=127.0.0.1"}};
}

void RunProgram(const ModelCase& c, const fs::path& sandbox, TestHttpServer& http, Outcome& out)
{
    out.program = true;
    ChildOptions options = ChildEnvironment(sandbox);
    options.args = {"--server", http.HostPort(), "--download", c.door.cdManifest ? "cd" : "product", "--to",
                    FolderArgument(c.door, sandbox.string())};
    // A relative folder argument is resolved against this directory, so it is part of the case.
    options.cwd = sandbox / c.door.workingDir;
    ChildProgram program(options);
    if (!program.Started()) {
        out.hung = true;
        out.stderrText = "cannot start the program";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    auto left = [&] {
        // Held at zero once the deadline has passed, so that no wait is given a negative time.
        return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };

    // The first stalled file is the moment of the signal, if the job gets there.
    std::string stall;
    for (const ManifestLine& entry : Entries(c)) {
        if (entry.behaviour == Behaviour::Stall) {
            stall = RequestPath(entry);
            break;
        }
    }
    bool ended = false;
    // Checks for the program's end and waits up to 20 ms for the request, in turn. A job that ends
    // before it reaches the stalled file gets no signal, and `signalled` stays false.
    if (!stall.empty()) {
        // Whichever comes first: the stalled request, or the program's end.
        while (left() > 0ms && !(ended = program.WaitForExit(0ms, &out.waitStatus))) {
            if (http.WaitForRequest(stall, 20ms)) {
                program.Signal(c.door.signal);
                if (c.door.secondSignal)
                    program.Signal(c.door.secondSignal);
                out.signalled = true;
                break;
            }
        }
    }
    // If the loop above already saw the end, the status is in place and no second wait is made.
    if (!ended && !program.WaitForExit(left(), &out.waitStatus)) {
        out.hung = true;
        program.Signal(SIGKILL);
        // Waits again after the kill, so that the wait status describes how the program really
        // ended.
        program.WaitForExit(kRunLimit, &out.waitStatus);
    }
    out.stdoutText = program.Out();
    out.stderrText = program.Err();
    // Sorts the printed lines into the lists the in-process run fills: "File: " lines are status
    // texts and the closing line is a message. Other lines stay in stdoutText alone.
    std::istringstream lines(out.stdoutText);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("File: ", 0) == 0)
            out.statusTexts.push_back(line);
        else if (line == "Download complete")
            out.messages.push_back(line);
    }
    // The whole of stderr counts as one message, without its last newline; the check for empty
    // also keeps back() valid.
    if (!out.stderrText.empty()) {
        std::string text = out.stderrText;
        if (text.back() == '\n')
            text.pop_back();
        out.messages.push_back(text);
    }
}

} // namespace

// Used for serving and for spotting the stalled request alike, so both agree: "a/b.txt" becomes
// "/install/a/b.txt".
std::string RequestPath(const ManifestLine& entry) { return kBasePath + entry.remote; }

Outcome RunCase(const ModelCase& c, const fs::path& sandbox)
{
    // Lives until the function returns, so it can answer during the whole run and still list the
    // requests afterwards.
    TestHttpServer http;
    Serve(c, http);
    Outcome out;
    if (c.door.door == Door::Program)
        RunProgram(c, sandbox, http, out);
    else
        RunInProcess(c, sandbox, http, out);
    out.requests = http.RequestedPaths();
    return out;
}

std::string DescribeOutcome(const Outcome& o)
{
    std::ostringstream out;
    if (o.program) {
        out << "the program ";
        if (WIFEXITED(o.waitStatus))
            out << "exited with status " << WEXITSTATUS(o.waitStatus);
        else if (WIFSIGNALED(o.waitStatus))
            out << "was ended by " << strsignal(WTERMSIG(o.waitStatus));
        out << (o.signalled ? ", after the case's signal" : "") << (o.hung ? ", HUNG and was killed" : "") << "\n";
        // A newline is added just where the text lacks one, and none for empty text, so the next
        // heading starts on its own line.
        out << "stdout:\n" << o.stdoutText << (o.stdoutText.empty() || o.stdoutText.back() == '\n' ? "" : "\n");
        out << "stderr:\n" << o.stderrText << (o.stderrText.empty() || o.stderrText.back() == '\n' ? "" : "\n");
    } else {
        out << "in process" << (o.hung ? ", HUNG until the watchdog aborted it" : "") << "\n";
        for (const auto& s : o.statusTexts)
            out << "status: " << s << "\n";
        for (const auto& m : o.messages)
            out << "message box: " << m << "\n";
    }
    out << "asked of the server:";
    for (const auto& r : o.requests)
        out << " " << r;
    out << "\n";
    return out.str();
}

} // namespace model
