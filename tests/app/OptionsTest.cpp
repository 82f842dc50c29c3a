/*
 * Runs argument lists through ParseBrevantOptions and compares the action, folder, server and
 * error text it returns with a table of rows. The value of BREVANT_SERVER is handed over as a
 * parameter, so no row touches the environment and the rows do not depend on each other. The
 * action a row expects decides which of the other results are compared. A separate test searches
 * the usage text for the options and variables a user can set.
 */
#include "CBrevantOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CBrevantOptions::Action;

// One call and its expected result. The defaults describe a plain start, so a row lists only the
// values up to the last one that differs.
struct OptionsRow {
    const char* name;
    // Holds the arguments without the program name: the row Argument expects its first element,
    // folder, to be refused as an argument. An empty list stands for a start without options.
    std::vector<const char*> args;
    const char* variable; // BREVANT_SERVER, or null
    Action action;
    // Compared for a download only; other rows give it just to reach the members after it.
    bool cd = true;
    const char16_t* folder = u"";
    const char16_t* server = nullptr; // scheme + host, or null for the built-in
    const char* error = "";           // a part of the message
    bool windowError = false;         // told in the window's box as well
};

class OptionsTest : public ::testing::TestWithParam<OptionsRow> {};

TEST_P(OptionsTest, Parses)
{
    const OptionsRow& row = GetParam();
    // A null variable means it is not set. The row EmptyVariableIsUnset expects an empty one to
    // count the same.
    const CBrevantOptions options =
        ParseBrevantOptions(static_cast<int>(row.args.size()), row.args.data(), row.variable);
    // Cast to int so that a failure prints readable numbers for the scoped names.
    EXPECT_EQ(static_cast<int>(options.m_action), static_cast<int>(row.action));
    if (row.action == Action::UsageError) {
        // The row holds only part of the message, so the wording around it may change without
        // touching the table.
        EXPECT_NE(options.m_strError.ToUtf8().find(row.error), std::string::npos) << options.m_strError.ToUtf8();
        EXPECT_EQ(options.m_bWindowError != FALSE, row.windowError);
        // After a usage error the folder and server are not compared, so the table makes no
        // promise about what they hold.
        return;
    }
    EXPECT_TRUE(options.m_strError.IsEmpty());
    // Help and version need no folder or server, so for them the check ends with the empty error
    // text.
    if (row.action != Action::Download && row.action != Action::ShowDialog)
        return;
    // Compared for the window too, where it has to stay empty.
    EXPECT_EQ(options.m_strFolder, row.folder);
    if (row.action == Action::Download) {
        EXPECT_EQ(options.m_bCDManifest, row.cd ? TRUE : FALSE);
    }
    EXPECT_EQ(options.m_bServerGiven, row.server ? TRUE : FALSE);
    if (row.server) {
        EXPECT_EQ(options.m_server.m_strScheme + options.m_server.m_strHost, row.server);
    }
}

const OptionsRow kOptionRows[] = {
    {"Nothing", {}, nullptr, Action::ShowDialog},
    {"Help", {"--help"}, nullptr, Action::ShowHelp},
    {"ShortHelp", {"-h"}, nullptr, Action::ShowHelp},
    {"HelpWinsOverAMalformedVariable", {"--help"}, "::bad::", Action::ShowHelp},
    {"Version", {"--version"}, nullptr, Action::ShowVersion},
    {"DownloadCd", {"--download", "cd", "--to", "/srv/out"}, nullptr, Action::Download, true, u"/srv/out"},
    {"DownloadProduct", {"--to", "out dir", "--download", "product"}, nullptr, Action::Download, false, u"out dir"},
    {"ValuesAfterEquals", {"--download=product", "--to=/x", "--server=https://h:1"}, nullptr, Action::Download, false,
     u"/x", u"https://h:1"},
    {"ServerForTheWindow", {"--server", "files.example.org"}, nullptr, Action::ShowDialog, true, u"",
     u"http://files.example.org"},
    {"VariableForTheWindow", {}, "https://[::1]:8443", Action::ShowDialog, true, u"", u"https://[::1]:8443"},
    {"OptionWinsOverVariable", {"--server", "https://a:1"}, "http://b:2", Action::ShowDialog, true, u"",
     u"https://a:1"},
    {"OptionWinsOverAMalformedVariable", {"--server", "a"}, "::bad::", Action::ShowDialog, true, u"", u"http://a"},
    {"EmptyVariableIsUnset", {}, "", Action::ShowDialog},
    {"MalformedServer", {"--server", "ftp://h"}, nullptr, Action::UsageError, true, u"", nullptr,
     "--server 'ftp://h' is not [http://|https://]HOST[:PORT]"},
    {"MalformedVariable", {}, "http://h/install", Action::UsageError, true, u"", nullptr,
     "BREVANT_SERVER='http://h/install' is not", true},
    {"MalformedVariableForADownload", {"--download", "cd", "--to", "x"}, "h:0", Action::UsageError, true, u"",
     nullptr, "BREVANT_SERVER='h:0' is not", false},
    {"ServerWithoutValue", {"--server"}, nullptr, Action::UsageError, true, u"", nullptr, "'--server' needs a value"},
    {"DownloadWhatElse", {"--download", "all", "--to", "x"}, nullptr, Action::UsageError, true, u"", nullptr,
     "--download takes cd or product, not 'all'"},
    {"DownloadWithoutFolder", {"--download", "cd"}, nullptr, Action::UsageError, true, u"", nullptr,
     "--download needs --to FOLDER"},
    {"FolderWithoutDownload", {"--to", "x"}, nullptr, Action::UsageError, true, u"", nullptr,
     "--to needs --download"},
    {"EmptyFolder", {"--download", "cd", "--to", ""}, nullptr, Action::UsageError, true, u"", nullptr,
     "'--to' needs a folder"},
    {"UnknownOption", {"--verbose"}, nullptr, Action::UsageError, true, u"", nullptr, "unknown option '--verbose'"},
    {"QtStyleOption", {"-platform", "xcb"}, nullptr, Action::UsageError, true, u"", nullptr,
     "unknown option '-platform'"},
    {"Argument", {"folder"}, nullptr, Action::UsageError, true, u"", nullptr, "unexpected argument 'folder'"},
    // An option twice is fine when it says the same thing twice, bad usage otherwise.
    {"SameDownloadTwice", {"--download", "product", "--to", "x", "--download=product"}, nullptr, Action::Download,
     false, u"x"},
    {"SameFolderTwice", {"--to", "x", "--download", "cd", "--to", "x"}, nullptr, Action::Download, true, u"x"},
    // One folder however it is spelt, as the download makes it absolute; the first spelling stays.
    {"SameFolderWrittenFourWays", {"--to", "u", "--download", "cd", "--to", "u/", "--to", "./u", "--to=u//."}, nullptr,
     Action::Download, true, u"u"},
    {"TwoFoldersOneInsideTheOther", {"--download", "cd", "--to", "u", "--to", "u/v"}, nullptr, Action::UsageError,
     true, u"", nullptr, "option '--to' given twice, as 'u' and 'u/v'"},
    {"SameServerTwiceWrittenTwoWays", {"--server", "h:1", "--server", "http://h:1/"}, nullptr, Action::ShowDialog,
     true, u"", u"http://h:1"},
    {"TwoDownloads", {"--download", "cd", "--download", "product", "--to", "x"}, nullptr, Action::UsageError, true,
     u"", nullptr, "option '--download' given twice, as 'cd' and 'product'"},
    {"TwoFolders", {"--download", "cd", "--to", "a", "--to=b"}, nullptr, Action::UsageError, true, u"", nullptr,
     "option '--to' given twice, as 'a' and 'b'"},
    {"TwoServers", {"--server", "a", "--server", "https://a"}, nullptr, Action::UsageError, true, u"", nullptr,
     "option '--server' given twice, as 'a' and 'https://a'"},
};

// The names are used as they are, so a new row needs a unique one made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, OptionsTest, ::testing::ValuesIn(kOptionRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Usage, NamesEveryOption)
{
    const std::string usage = BrevantUsage().ToUtf8();
    // The two SSL variables are included because they are set outside the command line, and the
    // usage text has to tell of them. Each entry is searched for as it stands, so the placeholder
    // in --to FOLDER must match as well.
    for (const char* option : {"--server", "--download cd|product", "--to FOLDER", "--help", "--version",
                               "BREVANT_SERVER", "SSL_CERT_FILE", "SSL_CERT_DIR"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

} // namespace
