/*
 * Turns the arguments into one CSiteOptions: the first picks the command, the rest are read in
 * turn as that command's options and its single target. Parsing stops at the first problem and
 * returns through Refuse, so a UsageError carries one message and nothing of what was parsed
 * before it. main prints that message and exits with 2.
 */
#include "CSiteOptions.h"

#include "CArgumentReader.h"

namespace {

CSiteOptions Only(CSiteOptions::Action action)
{
    CSiteOptions options;
    options.m_action = action;
    return options;
}

CSiteOptions Refuse(const CString& strError)
{
    CSiteOptions options = Only(CSiteOptions::Action::UsageError);
    options.m_strError = strError;
    return options;
}

} // namespace

CSiteOptions ParseSiteOptions(int argc, const char* const* argv)
{
    using Action = CSiteOptions::Action;
    // Checked before argv[0] is read: main passes argc - 1, which is 0 when no argument is given.
    if (argc < 1)
        return Refuse(u"a command is missing: manifest or check");
    const CString strCommand = CString::FromUtf8(argv[0]);
    // Arguments after --help or --version are not looked at, so "--help x" is no error.
    if (strCommand == u"--help" || strCommand == u"-h")
        return Only(Action::ShowHelp);
    if (strCommand == u"--version")
        return Only(Action::ShowVersion);

    CSiteOptions options;
    if (strCommand == u"manifest")
        options.m_action = Action::Manifest;
    else if (strCommand == u"check")
        options.m_action = Action::Check;
    else
        return Refuse(u"unknown command '" + strCommand + u"': manifest or check");

    BOOL bTargetGiven = FALSE;
    // Starts at 1 because argv[0], the command, is already read.
    CArgumentReader reader(argc, argv, 1);
    while (reader.Next()) {
        const CString& strArg = reader.GetArgument();
        // Under check, --remote fails this test and falls to the branch for unknown options.
        if (reader.GetName() == u"--remote" && options.m_action == Action::Manifest) {
            CString strRemote;
            if (!reader.TakeValue(strRemote))
                return Refuse(u"--remote needs a prefix");
            if (options.m_bRemoteGiven)
                return Refuse(u"--remote is given twice");
            // Kept apart from the value, so that an empty prefix can be told from none given,
            // which stands for the folder's own name.
            options.m_bRemoteGiven = TRUE;
            options.m_strRemote = strRemote;
        } else if (strArg.GetLength() > 1 && strArg.GetAt(0) == u'-') {
            // A lone '-' has length 1, so it does not come here but is taken as the target.
            return Refuse(u"unknown option '" + strArg + u"' for " + strCommand);
        } else if (bTargetGiven) {
            return Refuse(u"one " + CString(options.m_action == Action::Manifest ? u"folder" : u"site") +
                          u" only, not also '" + strArg + u"'");
        } else {
            bTargetGiven = TRUE;
            options.m_strTarget = strArg;
        }
    }
    // An empty argument sets bTargetGiven too, so its text is tested as well.
    if (!bTargetGiven || options.m_strTarget.IsEmpty())
        return Refuse(options.m_action == Action::Manifest ? u"manifest needs a FOLDER" : u"check needs a SITE");
    return options;
}

CString SiteUsage()
{
    return u"Usage: brevant-site manifest FOLDER [--remote PREFIX]\n"
           u"       brevant-site check SITE\n"
           u"       brevant-site --help | --version\n"
           u"\n"
           u"The publisher's tool of brevant.\n"
           u"\n"
           u"  manifest FOLDER   write a manifest of every file below FOLDER to standard\n"
           u"                    output: NAME;REMOTE;LOCAL;sha256:HEX lines, sorted by path,\n"
           u"                    CR LF, Latin-1\n"
           u"  --remote PREFIX   the files' path on the server below install/ (default:\n"
           u"                    the folder's own name)\n"
           u"  check SITE        read a site as the client will and report what would fail\n"
           u"                    or surprise a user; SITE is the folder that holds install/\n"
           u"                    or http[s]://HOST[:PORT]\n"
           u"\n"
           u"Exit status: 0 all is well (check: warnings allowed), 1 a refused name or a\n"
           u"problem that fails a download, 2 bad usage or a site that cannot be reached.\n";
}
