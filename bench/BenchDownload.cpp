// One run of the download job over one manifest into a fresh folder, timed,
// in the program's own setting: a Qt application on the calling thread, the
// main dialog open and modal, the job run inside its modal loop. With
// --sink the dialog is the job's progress sink, so every report crosses to
// the GUI thread as the program's do; without it the job runs with none.
//
// With --pairs N it instead runs the job 2N times in one process, without
// and with the sink alternately (the order turned each pair), each into a
// fresh folder below --dest that is removed afterwards: the progress cost
// measured without process start-up and with machine noise shared by both.
//
// Usage: bench_download --host 127.0.0.1:PORT --base /bench/ --manifest NAME
//                       --dest FOLDER [--sink | --pairs N] [--timeout SECONDS]
// Prints one line of JSON: job seconds, files, bytes, peak resident memory;
// with --pairs, the job seconds of each run of either kind.
#include "BenchCommon.h"

#include "CDownloadCDDlg.h"
#include "CProduct.h"
#include "CServerLocation.h"
#include "CWinApp.h"
#include "DownloadProductFiles.h"
#include "ShellScript.h"
#include "Shutdown.h"
#include "UrlMon.h"

#include <QApplication>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string JsonList(const std::vector<double>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// CPU time of the calling thread: the GUI thread's share of a job.
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Args args(argc, argv);
    const std::string host = args.Value("--host");
    const std::string base = args.Value("--base", "/bench/");
    const std::string manifest = args.Value("--manifest");
    const std::string dest = args.Value("--dest");
    const bool withSink = args.Flag("--sink");
    const int pairs = std::stoi(args.Value("--pairs", "0"));
    const int timeoutSeconds = std::stoi(args.Value("--timeout", "600"));
    if (host.empty() || manifest.empty() || dest.empty()) {
        std::fprintf(stderr, "usage: bench_download --host H:P --base /b/ --manifest NAME --dest DIR [--sink]\n");
        return 2;
    }

    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    AfxAttachGuiThread();

    // Message boxes are answered and recorded instead of shown.
    CShellScript script;
    CServerLocation server;
    server.SetHost(CString::FromUtf8(host));
    server.SetBasePath(CString::FromUtf8(base));
    CProduct product(u"Tessaline", u"", CString::FromUtf8(manifest), CString::FromUtf8(manifest));

    double jobSeconds = -1;
    long hwmBeforeKb = 0;
    bool timedOut = false;
    bool pairsComplete = true;
    std::vector<double> plainSeconds;
    std::vector<double> sinkSeconds;
    std::vector<double> plainGuiCpu;
    std::vector<double> sinkGuiCpu;
    std::vector<double> runFiles;
    std::vector<double> runBytes;
    {
        CDownloadCDDlg dialog;
        QTimer::singleShot(0, [&] {
            // The dialog's own catalogue thread talks to the built-in host;
            // let it finish first so it does not run during the timing.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!dialog.m_context.m_pProductList.load() && std::chrono::steady_clock::now() < until) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            auto runJob = [&](const std::string& folder, bool sink) {
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = ThreadCpuSeconds();
                DownloadProductFiles(&server, &product, CString::FromUtf8(folder), sink ? &dialog : nullptr, true);
                (sink ? sinkGuiCpu : plainGuiCpu).push_back(ThreadCpuSeconds() - cpuStart);
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            };
            hwmBeforeKb = bench::PeakResidentKb();
            if (pairs == 0) {
                jobSeconds = runJob(dest, withSink);
            } else {
                for (int run = 0; run < 2 * pairs && !timedOut; ++run) {
                    const bool sink = (run % 2 == 1) != ((run / 2) % 2 == 1);
                    const std::string folder = dest + "/run-" + std::to_string(run);
                    std::filesystem::create_directories(folder);
                    const double seconds = runJob(folder, sink);
                    const auto boxes = script.MessageBoxes();
                    pairsComplete = pairsComplete && !boxes.empty() && boxes.back().text == u"Download complete";
                    (sink ? sinkSeconds : plainSeconds).push_back(seconds);
                    const bench::TreeSize tree = bench::MeasureTree(folder);
                    runFiles.push_back(static_cast<double>(tree.files));
                    runBytes.push_back(static_cast<double>(tree.bytes));
                    std::filesystem::remove_all(folder);
                    // What the run left dirty must not slow the next one.
                    ::sync();
                }
            }
            dialog.EndDialog(IDOK);
        });
        // Every transfer ends at once after the watchdog's abort.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            BeginShutdown();
        });
        watchdog.start(timeoutSeconds * 1000);
        dialog.DoModal();
    }
    AfxDetachGuiThread();

    const auto boxes = script.MessageBoxes();
    if (pairs > 0) {
        const bool ok = !timedOut && pairsComplete && boxes.size() == static_cast<std::size_t>(2 * pairs);
        std::printf("{\"ok\": %s, \"plain_s\": %s, \"sink_s\": %s, \"plain_gui_cpu_s\": %s, "
                    "\"sink_gui_cpu_s\": %s, \"files\": %s, \"bytes\": %s}\n",
                    ok ? "true" : "false", JsonList(plainSeconds).c_str(), JsonList(sinkSeconds).c_str(),
                    JsonList(plainGuiCpu).c_str(), JsonList(sinkGuiCpu).c_str(), JsonList(runFiles).c_str(),
                    JsonList(runBytes).c_str());
        return ok ? 0 : 1;
    }
    const bool complete = !timedOut && boxes.size() == 1 && boxes[0].text == u"Download complete";
    const bench::TreeSize tree = bench::MeasureTree(dest);
    std::printf("{\"ok\": %s, \"sink\": %s, \"job_s\": %.6f, \"files\": %llu, \"bytes\": %llu, "
                "\"peak_rss_kb\": %ld, \"peak_rss_before_job_kb\": %ld}\n",
                complete ? "true" : "false", withSink ? "true" : "false", jobSeconds,
                static_cast<unsigned long long>(tree.files), static_cast<unsigned long long>(tree.bytes),
                bench::PeakResidentKb(), hwmBeforeKb);
    if (!complete) {
        for (const auto& box : boxes)
            std::fprintf(stderr, "message box: %s\n", box.text.ToUtf8().c_str());
        return 1;
    }
    return 0;
}
