/*
 * Settles in InitApplication, before any window exists, which server to use and what the command
 * line asks for; help, version and console downloads are finished there. Two members carry the
 * outcome onward: m_nExitCode, which ExitInstance hands back, and m_strStartupError, which makes
 * InitInstance show a box in place of the dialog. InitApplication therefore has to run first, and
 * its TRUE means that InitInstance still has something to show.
 */
#include "CBrevantApp.h"

#include "CBrevantOptions.h"
#include "CDownloadCDDlg.h"
#include "CatalogContext.h"
#include "ConsoleDownload.h"
#include "MessageBox.h"
#include "WinUser.h"

#include <cstdio>
#include <cstdlib>

#ifndef BREVANT_VERSION
#error "BREVANT_VERSION must name the program's version"
#endif

BEGIN_MESSAGE_MAP(CBrevantApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

// By name, not by the executable's: the temporary folder, partial files and
// User-Agent keep it however the binary is called.
CBrevantApp::CBrevantApp() : CWinApp(u"brevant") { m_pszAppID = BREVANT_APP_ID; }

namespace {

// A variable that is set but empty counts as unset, so an empty DISPLAY does not pass for a
// display.
bool IsSet(const char* pszName)
{
    const char* pszValue = std::getenv(pszName);
    return pszValue && *pszValue;
}

// Qt ends the process with its own text when it finds no display; the
// window mode looks first. A platform asked for by name (offscreen, a
// test's) is Qt's to judge, and so is everything when its text is wanted.
bool HasDisplay()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM") || IsSet(kDebugPlatformVariable);
}

} // namespace

BOOL CBrevantApp::InitApplication()
{
    CBrevantOptions options =
        ParseBrevantOptions(m_argc > 0 ? m_argc - 1 : 0, m_argc > 0 ? m_argv + 1 : nullptr, std::getenv(kServerVariable));
    if (options.m_bServerGiven)
        SetServerAddress(options.m_server);

    // The built-in setting is checked only when nothing overrides it, and an error from the parser
    // keeps its own text. Help and version runs are checked too, since their options carry no
    // server.
    if (!options.m_bServerGiven && options.m_action != CBrevantOptions::Action::UsageError) {
        CServerAddress builtIn;
        if (!ParseServerAddress(GetBuiltInServerSetting(), builtIn)) {
            // Has to be read before the next line overwrites m_action, or no error would ever
            // reach the window.
            options.m_bWindowError = options.m_action == CBrevantOptions::Action::ShowDialog;
            options.m_action = CBrevantOptions::Action::UsageError;
            options.m_strError = u"the built-in server '" + GetBuiltInServerSetting() +
                                 u"' is not [http://|https://]HOST[:PORT]; use --server or " +
                                 CString::FromUtf8(kServerVariable);
        }
    }

    // An error meant for the window needs a display as well; without one, the display message is
    // printed in its place.
    const bool bWindow = options.m_action == CBrevantOptions::Action::ShowDialog || options.m_bWindowError;
    if (bWindow && !HasDisplay()) {
        std::fputs("brevant: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "use --download cd|product --to FOLDER to download without a window, or see --help\n",
                   stderr);
        m_nExitCode = kExitUsage;
        return FALSE;
    }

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
        // The text is already on stderr and the status is already 2, so InitInstance only has to
        // show the box and return FALSE.
        if (options.m_bWindowError) {
            m_strStartupError = options.m_strError;
            return TRUE;
        }
        break;
    case CBrevantOptions::Action::Download:
        // Blocks until the whole download has ended; its 0, 1 or 2 becomes the exit status.
        m_nExitCode = RunConsoleDownload(options.m_bCDManifest, options.m_strFolder);
        break;
    }
    return FALSE;
}

BOOL CBrevantApp::InitInstance()
{
    if (!m_strStartupError.IsEmpty()) {
        const CString strText = u"The program cannot start: " + m_strStartupError + u".";
        AfxMessageBox(strText, MB_OK | MB_ICONERROR, 0);
        return FALSE;
    }

    INITCOMMONCONTROLSEX initCtrls;
    initCtrls.dwSize = sizeof(initCtrls);
    initCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&initCtrls);

    CWinApp::InitInstance();

    SetRegistryKey(u"Local AppWizard-Generated Applications");

    // The dialog lives on this stack frame and DoModal returns once it closes, so FALSE below is
    // the normal end: no main message loop is needed afterwards.
    CDownloadCDDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    return FALSE;
}

// Stays 0 after a dialog run, as only InitApplication changes the member.
int CBrevantApp::ExitInstance() { return m_nExitCode; }
