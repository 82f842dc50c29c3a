/*
 * Turns the arguments and the server variable into one CBrevantOptions; it prints nothing, and
 * mistakes come back as a UsageError with their text. Arguments are read left to right, and the
 * first help, version or error ends the reading. Rules that involve two options are checked after
 * the loop, so their order on the command line does not matter. The variable is looked at last,
 * and only if no --server was given.
 */
#include "CBrevantOptions.h"

#include "CArgumentReader.h"
#include "LocalFolders.h"

namespace {

using Action = CBrevantOptions::Action;

// Starts from a fresh result, so whatever was parsed earlier is dropped: after "--server HOST
// --help" the result holds no server.
CBrevantOptions Only(Action action)
{
    CBrevantOptions options;
    options.m_action = action;
    return options;
}

CBrevantOptions UsageError(CString strError)
{
    CBrevantOptions options = Only(Action::UsageError);
    options.m_strError = std::move(strError);
    return options;
}

CString Quoted(const CString& strText) { return CString(u"'") + strText + u"'"; }

// Gives, for example: option '--to' given twice, as 'a' and 'b'.
CString GivenTwice(const char16_t* pszOption, const CString& strFirst, const CString& strSecond)
{
    return CString(u"option '") + pszOption + u"' given twice, as " + Quoted(strFirst) + u" and " + Quoted(strSecond);
}

// Spellings of one folder ("u", "./u", "u/", "u//") as the download will
// use it: made absolute on paper, links left alone.
BOOL SameFolder(const CString& strFirst, const CString& strSecond)
{
    // Empty means the path could not be made absolute. Without the check for it, two different
    // folders that both failed would compare equal; identical spellings match regardless.
    const CString strAbsolute = MakeFolderAbsolute(strFirst);
    return strFirst == strSecond || (!strAbsolute.IsEmpty() && strAbsolute == MakeFolderAbsolute(strSecond));
}

} // namespace

CBrevantOptions ParseBrevantOptions(int argc, const char* const* argv, const char* pszServerVariable)
{
    CBrevantOptions options;
    BOOL bDownload = FALSE;
    BOOL bFolder = FALSE;
    CString strServer;

    CArgumentReader reader(argc, argv);
    while (reader.Next()) {
        const CString& strArg = reader.GetName();

        if (strArg == u"--help" || strArg == u"-h")
            return Only(Action::ShowHelp);
        if (strArg == u"--version")
            return Only(Action::ShowVersion);
        // An option given twice must say the same thing twice: which of two
        // servers or folders was meant is not for the program to guess.
        if (strArg == u"--server") {
            // Both copies are taken before TakeValue and ParseServerAddress overwrite the
            // originals. The conflict test compares the parsed scheme and host, so two spellings
            // that parse alike are accepted, while the message quotes them as typed.
            const CString strFirst = strServer;
            const CServerAddress firstServer = options.m_server;
            if (!reader.TakeValue(strServer))
                return UsageError(u"option '--server' needs a value: [http://|https://]HOST[:PORT]");
            if (!ParseServerAddress(strServer, options.m_server))
                return UsageError(u"--server " + Quoted(strServer) + u" is not [http://|https://]HOST[:PORT]");
            if (options.m_bServerGiven && (options.m_server.m_strScheme != firstServer.m_strScheme ||
                                           options.m_server.m_strHost != firstServer.m_strHost))
                return UsageError(GivenTwice(u"--server", strFirst, strServer));
            options.m_bServerGiven = TRUE;
        } else if (strArg == u"--download") {
            CString strWhat;
            if (!reader.TakeValue(strWhat))
                return UsageError(u"option '--download' needs a value: cd or product");
            BOOL bCDManifest = TRUE;
            if (strWhat == u"cd")
                bCDManifest = TRUE;
            else if (strWhat == u"product")
                bCDManifest = FALSE;
            else
                return UsageError(u"--download takes cd or product, not " + Quoted(strWhat));
            // bDownload has to be tested first: m_bCDManifest starts as TRUE, so a first
            // "--download product" would otherwise look like a conflict with an earlier cd.
            if (bDownload && bCDManifest != options.m_bCDManifest)
                return UsageError(GivenTwice(u"--download", options.m_bCDManifest ? u"cd" : u"product", strWhat));
            options.m_bCDManifest = bCDManifest;
            bDownload = TRUE;
        } else if (strArg == u"--to") {
            CString strFolder;
            // An empty value is refused like a missing one, as when a script passes an unset
            // variable in quotes.
            if (!reader.TakeValue(strFolder) || strFolder.IsEmpty())
                return UsageError(u"option '--to' needs a folder");
            if (bFolder && !SameFolder(strFolder, options.m_strFolder))
                return UsageError(GivenTwice(u"--to", options.m_strFolder, strFolder));
            // The first spelling is kept: "--to u --to ./u" leaves "u".
            if (!bFolder)
                options.m_strFolder = strFolder;
            bFolder = TRUE;
        } else if (strArg.Left(1) == u"-" && strArg.GetLength() > 1) {
            return UsageError(u"unknown option " + Quoted(strArg));
        } else {
            // A lone "-" and an empty argument end up here, not among the unknown options.
            return UsageError(u"unexpected argument " + Quoted(strArg));
        }
    }

    // Either option alone is an error, so a folder without a download never opens the dialog with
    // the folder silently ignored.
    if (bDownload && !bFolder)
        return UsageError(u"--download needs --to FOLDER");
    if (bFolder && !bDownload)
        return UsageError(u"--to needs --download cd|product");
    // Without --download the action keeps its default, ShowDialog.
    if (bDownload)
        options.m_action = Action::Download;

    // A malformed variable does no harm when --server is given, because it is not even parsed
    // then. Help, version and earlier errors have returned before this point as well.
    if (!options.m_bServerGiven && pszServerVariable && *pszServerVariable) {
        const CString strVariable = CString::FromUtf8(pszServerVariable);
        if (!ParseServerAddress(strVariable, options.m_server)) {
            CBrevantOptions error = UsageError(CString::FromUtf8(kServerVariable) + u"=" + Quoted(strVariable) +
                                               u" is not [http://|https://]HOST[:PORT]");
            // Taken from options, because error already has UsageError as its action. With
            // --download it is FALSE, and the message goes to stderr alone.
            error.m_bWindowError = options.m_action == Action::ShowDialog;
            return error;
        }
        // From here on the caller cannot tell the variable from the option: it sets this address
        // and skips the check of the built-in one.
        options.m_bServerGiven = TRUE;
    }
    return options;
}

CString BrevantUsage()
{
    // The exit statuses in the text repeat kExitComplete, kExitFailed and kExitUsage by hand, and
    // the option names repeat the parser's, so a change to either has to be made here too.
    return u"Usage: brevant [--server [http://|https://]HOST[:PORT]]\n"
           u"       brevant [--server ...] --download cd|product --to FOLDER\n"
           u"       brevant --help | --version\n"
           u"\n"
           u"Without --download, opens the download window. With it, downloads every file\n"
           u"of the first product's CD manifest (cd) or product manifest (product) into\n"
           u"FOLDER without a window and without a display.\n"
           u"\n"
           u"  --server [http://|https://]HOST[:PORT]\n"
           u"                   the server to use; files are fetched below /install/ on it.\n"
           u"                   Also the variable BREVANT_SERVER; the option wins.\n"
           u"  --download cd|product\n"
           u"                   run the download of that button without a window\n"
           u"  --to FOLDER      the existing, writable folder the files go into\n"
           u"  --help           show this text\n"
           u"  --version        show the version and the built-in server\n"
           u"\n"
           u"https servers are checked against the system's certificates, or against\n"
           u"SSL_CERT_FILE and SSL_CERT_DIR when set.\n"
           u"\n"
           u"SIGINT, SIGTERM and SIGHUP end a download as closing the window does.\n"
           u"\n"
           u"Exit status with --download: 0 download complete; 1 the manifest or a file\n"
           u"failed, the files could not be synced to disk, no product, or a signal; 2 bad\n"
           u"usage or folder.\n";
}
