// The command line of brevant-site, parsed in one place:
//   brevant-site manifest FOLDER [--remote PREFIX]
//   brevant-site check SITE
//   brevant-site --help | --version
#pragma once

#include "CString.h"

struct CSiteOptions {
    enum class Action { Manifest, Check, ShowHelp, ShowVersion, UsageError };

    Action m_action = Action::UsageError;
    // manifest: the folder; check: the folder or the address.
    CString m_strTarget;
    BOOL m_bRemoteGiven = FALSE;
    CString m_strRemote;
    // What was wrong, for UsageError: one line without the program's name.
    CString m_strError;
};

// argv holds the arguments after the program's name, as UTF-8.
CSiteOptions ParseSiteOptions(int argc, const char* const* argv);

// The text of --help.
CString SiteUsage();
