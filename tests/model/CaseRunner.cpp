#include "CaseRunner.h"

#include "BuildPaths.h"
#include "CProduct.h"
#include "CServerLocation.h"
#include "CatalogContext.h"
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

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace model {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kBasePath = "/install/";
constexpr auto kRunLimit = 60s;

void Serve(const ModelCase& c, TestHttpServer& http)
{
    const std::string manifest = c.door.cdManifest ? "cd.txt" : "prod.txt";
    http.AddFile("/install/ProductList.txt", "Tessaline;pic.bmp;cd.txt;prod.txt\r\n");
    http.AddFile(kBasePath + manifest, ManifestText(c));
    for (const ManifestLine& entry : Entries(c)) {
        const std::string path = RequestPath(entry);
        // Longer than what is sent, so a cut body is never mistaken for a whole one.
        const std::size_t declared = entry.body.size() + 4096;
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
        std::lock_guard lock(m_mutex);
        m_texts.push_back(strText.ToUtf8());
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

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
            fired = true;
            BeginShutdown();
        });
        if (c.door.door == Door::Job) {
            DownloadProductFiles(&server, &product, folder, &sink, c.door.cdManifest);
        } else {
            CProductList list(10);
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

// A file without a name that the child writes its output to.
class OutputFile {
public:
    explicit OutputFile(const char* name) : m_fd(::memfd_create(name, MFD_CLOEXEC)) {}
    ~OutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    int Fd() const { return m_fd; }
    std::string Read() const
    {
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
            if (n <= 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int m_fd;
};

std::vector<std::string> ChildEnvironment(const fs::path& sandbox)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool keep = true;
        for (const char* drop : {"ASAN_OPTIONS=", "QT_QPA_PLATFORM=", "TMPDIR=", "DISPLAY=", "WAYLAND_DISPLAY=",
                                 "BREVANT_SERVER=", "no_proxy=", "NO_PROXY="})
            keep = keep && entry.rfind(drop, 0) != 0;
        if (keep)
            env.push_back(entry);
    }
    // No display at all: a window-less run that tried to open a window would fail.
    env.emplace_back("QT_QPA_PLATFORM=xcb");
    env.emplace_back("ASAN_OPTIONS=detect_leaks=1");
    env.emplace_back("TMPDIR=" + (sandbox / kTempFolder).string());
    env.emplace_back("no_proxy=127.0.0.1");
    env.emplace_back("NO_PROXY=127.0.0.1");
    return env;
}

void RunProgram(const ModelCase& c, const fs::path& sandbox, TestHttpServer& http, Outcome& out)
{
    out.program = true;
    OutputFile stdoutFile("model-stdout"), stderrFile("model-stderr");
    std::vector<std::string> args = {buildpaths::kBrevant, "--server", http.HostPort(), "--download",
                                     c.door.cdManifest ? "cd" : "product", "--to",
                                     FolderArgument(c.door, sandbox.string())};
    std::vector<std::string> env = ChildEnvironment(sandbox);
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdoutFile.Fd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFile.Fd(), STDERR_FILENO);
    const std::string workingDir = (sandbox / c.door.workingDir).string();
    posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, buildpaths::kBrevant, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        out.hung = true;
        out.stderrText = "cannot start the program";
        return;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    auto exited = [&](std::chrono::milliseconds wait) {
        pollfd p{pidfd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0))) == 1;
    };
    auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()); };

    // The first stalled file is the moment of the signal, if the job gets there.
    std::string stall;
    for (const ManifestLine& entry : Entries(c)) {
        if (entry.behaviour == Behaviour::Stall) {
            stall = RequestPath(entry);
            break;
        }
    }
    bool ended = false;
    if (!stall.empty()) {
        // Whichever comes first: the stalled request, or the program's end.
        while (left() > 0ms && !(ended = exited(0ms))) {
            if (http.WaitForRequest(stall, 20ms)) {
                ::kill(pid, c.door.signal);
                if (c.door.secondSignal)
                    ::kill(pid, c.door.secondSignal);
                out.signalled = true;
                break;
            }
        }
    }
    if (!ended && !exited(left())) {
        out.hung = true;
        ::kill(pid, SIGKILL);
    }
    ::waitpid(pid, &out.waitStatus, 0);
    ::close(pidfd);
    out.stdoutText = stdoutFile.Read();
    out.stderrText = stderrFile.Read();
    std::istringstream lines(out.stdoutText);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("File: ", 0) == 0)
            out.statusTexts.push_back(line);
        else if (line == "Download complete")
            out.messages.push_back(line);
    }
    if (!out.stderrText.empty()) {
        std::string text = out.stderrText;
        if (text.back() == '\n')
            text.pop_back();
        out.messages.push_back(text);
    }
}

} // namespace

std::string RequestPath(const ManifestLine& entry) { return kBasePath + entry.remote; }

Outcome RunCase(const ModelCase& c, const fs::path& sandbox)
{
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
