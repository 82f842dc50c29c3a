// brevant-site: the publisher's tool. Writes manifests and checks sites.
#include "AppName.h"
#include "CSiteOptions.h"
#include "CheckCommand.h"
#include "ManifestCommand.h"

#include <csignal>
#include <cstdio>

#ifndef BREVANT_VERSION
#error "BREVANT_VERSION must name the program's version"
#endif

int main(int argc, char** argv)
{
    // A reader of the output that goes away must not kill the tool mid-write.
    std::signal(SIGPIPE, SIG_IGN);
    // A check fetches the site as the client does: the server sees the
    // client's User-Agent, and what it fetches goes where the client's does.
    AfxSetAppName(u"brevant");
    const CSiteOptions options = ParseSiteOptions(argc - 1, argv + 1);
    switch (options.m_action) {
    case CSiteOptions::Action::Manifest:
        return RunManifestCommand(options.m_strTarget, options.m_bRemoteGiven, options.m_strRemote);
    case CSiteOptions::Action::Check:
        return RunCheckCommand(options.m_strTarget);
    case CSiteOptions::Action::ShowHelp:
        std::fputs(SiteUsage().ToUtf8().c_str(), stdout);
        return 0;
    case CSiteOptions::Action::ShowVersion:
        std::printf("brevant-site %s\n", BREVANT_VERSION);
        return 0;
    case CSiteOptions::Action::UsageError:
        break;
    }
    std::fprintf(stderr, "brevant-site: %s\nTry 'brevant-site --help'.\n", options.m_strError.ToUtf8().c_str());
    return 2;
}
