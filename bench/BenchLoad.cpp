// The loaders at scale: LoadProductCD over a large manifest, or
// LoadProductList over a large catalogue whose pictures are fetched one by
// one, both from the server given. Timed, with peak resident memory.
//
// Usage: bench_load --host 127.0.0.1:PORT --base /bench/ --manifest NAME
//        bench_load --host 127.0.0.1:PORT --base /bench/ --catalogue NAME
// Prints one line of JSON.
#include "BenchCommon.h"

#include "CDItem.h"
#include "CProduct.h"
#include "CProductCD.h"
#include "CServerLocation.h"
#include "DeleteRecords.h"
#include "LoadProductList.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    bench::Args args(argc, argv);
    const std::string host = args.Value("--host");
    const std::string base = args.Value("--base", "/bench/");
    const std::string manifest = args.Value("--manifest");
    const std::string catalogue = args.Value("--catalogue");
    if (host.empty() || manifest.empty() == catalogue.empty()) {
        std::fprintf(stderr, "usage: bench_load --host H:P --base /b/ (--manifest NAME | --catalogue NAME)\n");
        return 2;
    }

    CServerLocation server;
    server.SetHost(CString::FromUtf8(host));
    server.SetBasePath(CString::FromUtf8(base));

    const long hwmBeforeKb = bench::PeakResidentKb();
    const auto start = std::chrono::steady_clock::now();
    std::size_t records = 0;
    if (!manifest.empty()) {
        CProduct product(u"Tessaline", u"", CString::FromUtf8(manifest), CString::FromUtf8(manifest));
        CProductCD* pProductCD = product.LoadProductCD(&server, true);
        records = pProductCD->GetCount();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peakKb = bench::PeakResidentKb();
        DeleteRecords(*pProductCD);
        delete pProductCD;
        std::printf("{\"ok\": %s, \"what\": \"manifest\", \"records\": %zu, \"load_s\": %.6f, "
                    "\"peak_rss_kb\": %ld, \"peak_rss_before_kb\": %ld}\n",
                    records > 0 ? "true" : "false", records, seconds, peakKb, hwmBeforeKb);
    } else {
        CProductList* pList = LoadProductList(&server, CString::FromUtf8(catalogue));
        records = pList->GetCount();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peakKb = bench::PeakResidentKb();
        DeleteRecords(*pList);
        delete pList;
        std::printf("{\"ok\": %s, \"what\": \"catalogue\", \"records\": %zu, \"load_s\": %.6f, "
                    "\"peak_rss_kb\": %ld, \"peak_rss_before_kb\": %ld}\n",
                    records > 0 ? "true" : "false", records, seconds, peakKb, hwmBeforeKb);
    }
    return records > 0 ? 0 : 1;
}
