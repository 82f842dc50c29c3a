// Sites drawn at random from a small grammar of manifest entries (remote and
// local paths of every kind the client and check judge: folders, dots, a
// leading or doubled '/', drives, long and non-ASCII levels, clashes, digests
// right and wrong), each checked as a folder and downloaded by the real
// client from the same files on loopback. Check and client must agree:
// check ends with 0 exactly when the download does, and check's first error
// in the manifest is the entry where the client stops.
//
// A fixed block of seeds runs in the suite; more by hand, e.g.
//   BREVANT_SITE_SEEDS=1000:500 site_tests --gtest_filter='Generated*'
#include "BmpFiles.h"
#include "BuildPaths.h"
#include "ChildProgram.h"
#include "ScratchFolder.h"
#include "Sha256Hex.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace generated_site {

namespace fs = std::filesystem;

// The product's files, below install/; files/d is also a folder.
const std::map<std::string, std::string> kFiles = {
    {"files/a", "abc"}, {"files/d/b", "xyz"}, {"files/d/e/c", ""}, {"files/sp ace", "q"}, {"top", "T"}};

struct Site {
    std::string manifest;
    std::vector<std::string> lines; // without their ends
};

template <typename T> const T& Pick(std::mt19937& rng, const std::vector<T>& from)
{
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

bool Chance(std::mt19937& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

Site Generate(std::mt19937& rng)
{
    // Mostly what works, so that sites that download are common too.
    static const std::vector<std::string> goodRemotes = {"files/a", "files/d/b", "files/d/e/c", "files/sp ace",
                                                         "top",     "/files/a",  "files//a",    "./files/a"};
    static const std::vector<std::string> oddRemotes = {"files/d",      "files/d/",       "files/d/../a",
                                                        "files/nope",   "",               "../install/top",
                                                        "files/a?x=1", "files/d/e/../b"};
    static const std::vector<std::string> goodLevels = {"a", "b", "d", "x", "\xE9", "sp ace", std::string(200, 'q'),
                                                        std::string(127, '\xE9')};
    static const std::vector<std::string> oddLevels = {".", "..", "", std::string(256, 'q'), std::string(128, '\xE9'),
                                                       "c\x01"};
    const auto pickRemote = [&] { return Pick(rng, Chance(rng, 0.8) ? goodRemotes : oddRemotes); };
    const auto pickLevel = [&] { return Pick(rng, Chance(rng, 0.85) ? goodLevels : oddLevels); };
    Site site;
    const int entries = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < entries; ++i) {
        if (Chance(rng, 0.03)) {
            site.lines.push_back("");
            continue;
        }
        if (Chance(rng, 0.05))
            site.lines.push_back("#note");
        const std::string remote = pickRemote();
        std::string local = pickLevel();
        for (int n = std::uniform_int_distribution<int>(0, 3)(rng); n > 0; --n)
            local += (Chance(rng, 0.9) ? "\\" : "/") + pickLevel();
        if (Chance(rng, 0.04))
            local = "\\" + local;
        else if (Chance(rng, 0.04))
            local += "\\";
        else if (Chance(rng, 0.03))
            local = "C:" + local;
        std::string line = "e" + std::to_string(i) + ";" + remote + ";" + local;
        const auto known = kFiles.find(remote);
        const double digest = std::uniform_real_distribution<double>(0, 1)(rng);
        if (digest < 0.3 && known != kFiles.end())
            line += ";sha256:" + Hex(known->second);
        else if (digest < 0.34)
            line += ";sha256:" + std::string(64, '0');
        else if (digest < 0.38)
            line += ";sha256:" + std::string(63, '0');
        else if (digest < 0.40)
            line = "e" + std::to_string(i) + ";" + remote;
        site.lines.push_back(line);
    }
    for (const std::string& line : site.lines)
        site.manifest += line + "\r\n";
    return site;
}

// The manifest's line of the n-th entry (both counted from 1): comments are
// no entries, blank lines are.
int LineOfEntry(const Site& site, int entry)
{
    for (std::size_t i = 0; i < site.lines.size(); ++i)
        if (site.lines[i].rfind("#", 0) != 0 && --entry == 0)
            return static_cast<int>(i) + 1;
    return 0;
}

std::pair<int, int> SeedBlock()
{
    if (const char* text = std::getenv("BREVANT_SITE_SEEDS")) {
        const std::string seeds = text;
        const std::size_t colon = seeds.find(':');
        if (colon != std::string::npos)
            return {std::stoi(seeds.substr(0, colon)), std::stoi(seeds.substr(colon + 1))};
    }
    return {0, 40};
}

TEST(GeneratedSiteTest, CheckAndTheClientAgreeOnEverySite)
{
    ScratchFolder scratch("site-generated");
    TestHttpServer http;
    std::map<std::string, std::string> site = {
        {"ProductList.txt", "Tessaline;pic.bmp;cd.txt;cd.txt\r\n"}};
    const Bytes picture = MakeSolidBmp(4, 4, QColor(10, 120, 200));
    site["pic.bmp"] = std::string(picture.begin(), picture.end());
    for (const auto& [path, bytes] : kFiles)
        site[path] = bytes;

    const auto [first, count] = SeedBlock();
    int nDownloaded = 0;
    for (int seed = first; seed < first + count; ++seed) {
        std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
        const Site generated = Generate(rng);
        site["cd.txt"] = generated.manifest;
        const fs::path root = scratch.Path("site");
        fs::remove_all(root);
        for (const auto& [path, bytes] : site) {
            ScratchFolder::Write(root / "install" / path, bytes);
            http.AddFile("/install/" + path, bytes);
        }
        const fs::path dest = scratch.Path("dest");
        fs::remove_all(dest);
        fs::create_directories(dest);

        const ProgramResult check =
            RunToEnd(AsAScript(buildpaths::kBrevantSite, {"check", root.string()}, scratch.Root()));
        const ProgramResult client =
            RunToEnd(AsAScript(buildpaths::kBrevant, {"--server", http.HostPort(), "--download", "cd", "--to", dest.string()},
                       scratch.Root()));
        SCOPED_TRACE("seed " + std::to_string(seed) + "\nmanifest:\n" + generated.manifest + "\ncheck:\n" +
                     check.out + "client:\n" + client.out + client.err);

        ASSERT_EQ(check.status == 0, client.status == 0);
        nDownloaded += client.status == 0;
        std::smatch match;
        const std::regex firstError("(^|\n)cd\\.txt:(\\d+): error");
        const int checkLine = std::regex_search(check.out, match, firstError) ? std::stoi(match[2]) : 0;
        int clientLine = 0;
        const std::regex fileLine("File: (\\d+) of");
        for (std::sregex_iterator it(client.out.begin(), client.out.end(), fileLine), end;
             it != end; ++it)
            clientLine = client.status == 0 ? 0 : LineOfEntry(generated, std::stoi((*it)[1]));
        ASSERT_EQ(checkLine, clientLine) << "check's first error and the entry where the client stops";
    }
    // A generator that only ever fails, or never, would prove nothing.
    EXPECT_GT(nDownloaded, count / 8) << "of " << count << " sites";
    EXPECT_LT(nDownloaded, count - count / 8) << "of " << count << " sites";
}

} // namespace generated_site
