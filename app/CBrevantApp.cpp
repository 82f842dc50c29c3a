#include "CBrevantApp.h"

#include "CBrevantOptions.h"
#include "CDownloadCDDlg.h"
#include "CatalogContext.h"
#include "ConsoleDownload.h"
#include "WinUser.h"

#include <cstdio>
#include <cstdlib>

#ifndef BREVANT_VERSION
#error "BREVANT_VERSION must name the program's version"
#endif

BEGIN_MESSAGE_MAP(CBrevantApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CBrevantApp::CBrevantApp() { m_pszAppID = BREVANT_APP_ID; }

BOOL CBrevantApp::InitApplication()
{
    const CBrevantOptions options =
        ParseBrevantOptions(m_argc > 0 ? m_argc - 1 : 0, m_argc > 0 ? m_argv + 1 : nullptr, std::getenv(kServerVariable));
    if (options.m_bServerGiven)
        SetServerAddress(options.m_server);

    switch (options.m_action) {
    case CBrevantOptions::Action::ShowDialog:
        return TRUE;
    case CBrevantOptions::Action::ShowHelp:
        std::fputs(BrevantUsage().ToUtf8().c_str(), stdout);
        m_nExitCode = 0;
        break;
    case CBrevantOptions::Action::ShowVersion:
        {
            // Which server a build talks to by default is part of what it is.
            const CServerAddress server = GetBuiltInServerAddress();
            std::printf("brevant %s\nbuilt-in server: %s%s\n", BREVANT_VERSION, server.m_strScheme.ToUtf8().c_str(),
                        server.m_strHost.ToUtf8().c_str());
        }
        m_nExitCode = 0;
        break;
    case CBrevantOptions::Action::UsageError:
        std::fprintf(stderr, "brevant: %s\nTry 'brevant --help' for more information.\n",
                     options.m_strError.ToUtf8().c_str());
        m_nExitCode = kExitUsage;
        break;
    case CBrevantOptions::Action::Download:
        m_nExitCode = RunConsoleDownload(options.m_bCDManifest, options.m_strFolder);
        break;
    }
    return FALSE;
}

BOOL CBrevantApp::InitInstance()
{
    INITCOMMONCONTROLSEX initCtrls;
    initCtrls.dwSize = sizeof(initCtrls);
    initCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&initCtrls);

    CWinApp::InitInstance();

    SetRegistryKey(u"Local AppWizard-Generated Applications");

    CDownloadCDDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    return FALSE;
}

int CBrevantApp::ExitInstance() { return m_nExitCode; }
