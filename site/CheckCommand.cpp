/*
 * Chooses where a site's files come from and runs the check over them. An address becomes a
 * CServerSite and anything else a CFolderSite; after that both are used through ISiteFiles alone.
 * Findings go to standard output through the report, while a bad address or a site out of reach
 * goes to standard error with status 2 and no summary.
 */
#include "CheckCommand.h"

#include "CFolderSite.h"
#include "CServerSite.h"
#include "CSiteChecker.h"
#include "CSiteReport.h"
#include "ServerAddress.h"
#include "SiteText.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <memory>

namespace {

bool LooksLikeAddress(const CString& strSite)
{
    std::string head = strSite.Left(8).ToUtf8();
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head.rfind("http://", 0) == 0 || head == "https://";
}

int Unreachable(const CString& strSite, const CString& strReason)
{
    std::fprintf(stderr, "brevant-site: %s: cannot be reached: %s\n", ForTerminal(strSite).c_str(),
                 ForTerminal(strReason).c_str());
    return 2;
}

} // namespace

int RunCheckCommand(const CString& strSite)
{
    std::unique_ptr<ISiteFiles> pFiles;
    CString strReason;
    if (LooksLikeAddress(strSite)) {
        CServerAddress address;
        if (!ParseServerAddress(strSite, address)) {
            std::fprintf(stderr, "brevant-site: %s: not an address of the form http[s]://HOST[:PORT]\n",
                         ForTerminal(strSite).c_str());
            return 2;
        }
        auto pServer = std::make_unique<CServerSite>(address);
        if (!pServer->IsReady(strReason))
            return Unreachable(strSite, strReason);
        // IsReady is not part of ISiteFiles, so it is asked before the pointer moves to the base
        // type.
        pFiles = std::move(pServer);
    } else {
        auto pFolder = std::make_unique<CFolderSite>(strSite);
        if (!pFolder->IsReachable(strReason))
            return Unreachable(strSite, strReason);
        pFiles = std::move(pFolder);
    }

    CSiteReport report(stdout);
    CSiteChecker checker(*pFiles, report);
    if (!checker.Run(strReason)) {
        // Pushes out findings still in the buffer, so that they come before the reason when both
        // streams end in the same place.
        std::fflush(stdout);
        return Unreachable(strSite, strReason);
    }
    report.Summary(pFiles->Describe(), checker.GetProductCount(), checker.GetManifestCount(), checker.GetFileCount());
    return report.GetErrorCount() > 0 ? 1 : 0;
}
