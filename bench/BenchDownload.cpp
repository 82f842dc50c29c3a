// One run of the download job over one manifest into a fresh folder, timed,
// in the program's own setting: a Qt application on the calling thread, the
// main dialog open and modal, the job run inside its modal loop. With
// --sink the dialog is the job's progress sink, so every report crosses to
// the GUI thread as the program's do; without it the job runs with none.
//
// Usage: bench_download --host 127.0.0.1:PORT --base /bench/ --manifest NAME
//                       --dest FOLDER [--sink] [--timeout SECONDS]
// Prints one line of JSON: job seconds, files, bytes, peak resident memory.
#include "BenchCommon.h"

#include "CDownloadCDDlg.h"
#include "CProduct.h"
#include "CServerLocation.h"
#include "CWinApp.h"
#include "DownloadProductFiles.h"
#include "ShellScript.h"
#include "UrlMon.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    bench::Args args(argc, argv);
    const std::string host = args.Value("--host");
    const std::string base = args.Value("--base", "/bench/");
    const std::string manifest = args.Value("--manifest");
    const std::string dest = args.Value("--dest");
    const bool withSink = args.Flag("--sink");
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
            hwmBeforeKb = bench::PeakResidentKb();
            const auto start = std::chrono::steady_clock::now();
            DownloadProductFiles(&server, &product, CString::FromUtf8(dest), withSink ? &dialog : nullptr, true);
            jobSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            dialog.EndDialog(IDOK);
        });
        // Every transfer ends at once after the watchdog's abort.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            UrlmonAbortAll();
        });
        watchdog.start(timeoutSeconds * 1000);
        dialog.DoModal();
    }
    AfxDetachGuiThread();

    const auto boxes = script.MessageBoxes();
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
