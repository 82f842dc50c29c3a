// The loaders at scale: LoadProductCD over a large manifest, or
// LoadProductList over a large catalogue whose pictures are fetched one by
// one, both from the server given. Timed, with peak resident memory.
//
// With --floor it only allocates what that many records of the given field
// lengths hold, in the same strings and list: the machine's price for the
// memory alone, with no transfer and no parsing.
//
// Usage: bench_load --host 127.0.0.1:PORT --base /bench/ --manifest NAME
//        bench_load --host 127.0.0.1:PORT --base /bench/ --catalogue NAME
//        bench_load --floor RECORDS --lengths NAME,REMOTE,LOCAL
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

namespace {

int AllocationFloor(std::size_t records, const std::string& lengths)
{
    int name = 0, remote = 0, local = 0;
    if (std::sscanf(lengths.c_str(), "%d,%d,%d", &name, &remote, &local) != 3)
        return 2;
    const long hwmBeforeKb = bench::PeakResidentKb();
    const auto start = std::chrono::steady_clock::now();
    CProductCD list(nullptr);
    for (std::size_t i = 0; i < records; ++i)
        list.AddTail(new CDItem(CString(u'n', name), CString(u'r', remote), CString(u'l', local)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peakKb = bench::PeakResidentKb();
    const std::size_t count = list.GetCount();
    DeleteRecords(list);
    std::printf("{\"ok\": true, \"what\": \"floor\", \"records\": %zu, \"load_s\": %.6f, "
                "\"peak_rss_kb\": %ld, \"peak_rss_before_kb\": %ld}\n",
                count, seconds, peakKb, hwmBeforeKb);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Args args(argc, argv);
    if (const std::string floor = args.Value("--floor"); !floor.empty())
        return AllocationFloor(std::stoul(floor), args.Value("--lengths"));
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
        ReleaseProductList(pList);
        std::printf("{\"ok\": %s, \"what\": \"catalogue\", \"records\": %zu, \"load_s\": %.6f, "
                    "\"peak_rss_kb\": %ld, \"peak_rss_before_kb\": %ld}\n",
                    records > 0 ? "true" : "false", records, seconds, peakKb, hwmBeforeKb);
    }
    return records > 0 ? 0 : 1;
}
