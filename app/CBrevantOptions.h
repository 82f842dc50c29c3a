// The program's command line, parsed in one place: which server, and whether
// to show the dialog, run one download without a window, or print help or
// the version.
#pragma once

#include "CString.h"
#include "ServerAddress.h"

struct CBrevantOptions {
    enum class Action { ShowDialog, Download, ShowHelp, ShowVersion, UsageError };

    Action m_action = Action::ShowDialog;
    // --download cd (TRUE) or --download product (FALSE).
    BOOL m_bCDManifest = TRUE;
    CString m_strFolder;
    // From --server, else from the variable; FALSE: the built-in server.
    BOOL m_bServerGiven = FALSE;
    CServerAddress m_server;
    // What was wrong, for UsageError: one line without the program's name.
    CString m_strError;
    // A UsageError of the setting that the window would have used (the
    // variable): a launch from a menu has no terminal, so the window says it.
    BOOL m_bWindowError = FALSE;
};

// argv holds the arguments after the program's name; pszServerVariable is
// the value of BREVANT_SERVER, or null when it is not set. The option wins
// over the variable; an empty variable counts as not set.
CBrevantOptions ParseBrevantOptions(int argc, const char* const* argv, const char* pszServerVariable);

// The text of --help.
CString BrevantUsage();

inline constexpr const char* kServerVariable = "BREVANT_SERVER";
