// One big file over loopback through URLDownloadToFileW: wall time, MB/s and
// the process's peak resident memory, first for 64 MiB and then for 1 GiB,
// to show that memory stays flat as the file grows. Usage:
//   bench_big_transfer [MiB ...]      (default: 64 1024)
#include "ProgressCallback.h"
#include "TestHttpServer.h"

#include "CString.h"
#include "UrlMon.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Counts reports as the dialog would receive them (paced by the layer).
class CountingCallback final : public CProgressCallback {
public:
    HRESULT OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override
    {
        ++reports;
        return S_OK;
    }

    long reports = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<unsigned long> sizesMiB;
    for (int i = 1; i < argc; ++i)
        sizesMiB.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizesMiB.empty())
        sizesMiB = {64, 1024};

    std::string pattern = (std::filesystem::temp_directory_path() / "bench-transfer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;

    setenv("no_proxy", "127.0.0.1,localhost", 1); // loopback only, whatever the environment says
    TestHttpServer server;
    std::printf("peak RSS before any transfer: %ld KiB\n", PeakRssKiB());
    std::printf("%10s %10s %10s %14s %8s\n", "MiB", "seconds", "MB/s", "peak RSS KiB", "reports");
    int status = 0;
    for (unsigned long mib : sizesMiB) {
        const std::uint64_t size = static_cast<std::uint64_t>(mib) << 20;
        const std::string path = "/big-" + std::to_string(mib) + ".bin";
        server.AddGeneratedFile(path, size);
        const std::filesystem::path target = folder / ("big-" + std::to_string(mib) + ".bin");
        CountingCallback callback;

        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = URLDownloadToFileW(nullptr, CString::FromUtf8(server.BaseUrl() + path),
                                              CString::FromUtf8(target.string()), 0, &callback);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        std::error_code ec;
        const auto written = std::filesystem::file_size(target, ec);
        if (hr != S_OK || ec || written != size) {
            std::printf("%10lu transfer failed: 0x%08X\n", mib, static_cast<unsigned>(hr));
            status = 1;
        } else {
            std::printf("%10lu %10.2f %10.1f %14ld %8ld\n", mib, seconds, static_cast<double>(size) / 1e6 / seconds,
                        PeakRssKiB(), callback.reports);
        }
        std::filesystem::remove(target, ec);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return status;
}
