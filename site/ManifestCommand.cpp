/*
 * Builds the manifest in memory and writes it only when nothing was refused. RunManifestCommand
 * settles the remote prefix, then lets CTreeWalk call a lambda for each file, which checks every
 * name on the path, hashes the open file and stores one finished line. Refusals set bRefused
 * without stopping the walk, so the publisher sees them together. The lines are then sorted,
 * turned into Latin-1 and sent to standard output.
 */
#include "ManifestCommand.h"

#include "CTreeWalk.h"
#include "CatalogText.h"
#include "FileDigest.h"
#include "LocalFolders.h"
#include "ManifestLine.h"
#include "SiteText.h"
#include "TerminalText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A finished line with the key it is sorted by, kept because the walk delivers files in no set
// order.
struct CManifestFile {
    std::u16string m_strSortKey; // the path below the folder with '/'
    CString m_strLine;
};

// The folder's own name, as an absolute, normalised path ends: "." names the
// working directory, a trailing '/' names the folder before it.
CString DefaultRemote(const CString& strFolder)
{
    // For "/srv/tool/" the file name is empty after normalising, so the parent path "/srv/tool" is
    // taken and gives "tool".
    fs::path path = fs::absolute(fs::path(strFolder.ToUtf8())).lexically_normal();
    if (path.filename().empty())
        path = path.parent_path();
    return CString::FromUtf8(path.filename().string());
}

// The prefix without the '/' that ends it: the line adds its own.
CString TrimPrefix(CString strRemote)
{
    // "a/b//" becomes "a/b", and "/" becomes empty, which the caller treats as no prefix.
    while (!strRemote.IsEmpty() && strRemote.GetAt(strRemote.GetLength() - 1) == u'/')
        strRemote.Truncate(strRemote.GetLength() - 1);
    return strRemote;
}

void Complain(const CString& strText) { std::fprintf(stderr, "brevant-site: %s\n", ForTerminal(strText).c_str()); }

// A file's path, as CTreeWalk shows it, and why it is refused.
void Complain(const std::string& strShown, const CString& strWhy)
{
    std::fprintf(stderr, "brevant-site: %s: %s\n", strShown.c_str(), ForTerminal(strWhy).c_str());
}

} // namespace

// The first character that cannot stand decides the reason. '/' is let through, since the remote
// prefix is checked here too and may hold several folders.
CString WhyNameIsRefused(const CString& strName)
{
    for (const char16_t c : strName.Str()) {
        if (c > 0xFF)
            return u"Latin-1 cannot hold this name";
        // This covers CR and LF, which would end the manifest line early.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return u"a control character in the name";
        if (c == kFieldSeparator)
            return u"';' in the name: it separates the fields";
        if (c == u'\\')
            return u"'\\' in the name: it separates the local folders";
        // The client's address would end at these, or read them as an escape.
        if (c == u'#' || c == u'?' || c == u'%')
            return u"'" + CString(std::u16string(1, c)) + u"' in the name: the file's address would not reach it";
    }
    return CString();
}

int RunManifestCommand(const CString& strFolder, BOOL bRemoteGiven, const CString& strRemote)
{
    const fs::path folder(strFolder.ToUtf8());
    std::error_code ec;
    // With ec the test does not throw; a missing folder gives false like a file does.
    if (!fs::is_directory(folder, ec)) {
        Complain(strFolder + u": not a folder");
        return 2;
    }
    const CString strPrefix = TrimPrefix(bRemoteGiven ? strRemote : DefaultRemote(strFolder));
    bool bRefused = false;
    // The default prefix is checked as well: a folder named "a;b" is refused even if every name
    // below it is fine.
    if (const CString strWhy = WhyNameIsRefused(strPrefix); !strWhy.IsEmpty()) {
        Complain(u"remote prefix '" + strPrefix + u"': " + strWhy);
        bRefused = true;
    }

    CTreeWalk walk(strFolder.ToUtf8(), MakeFolderAbsolute(strFolder).ToUtf8());
    std::vector<CManifestFile> lines;
    const BOOL bWalked = walk.Walk([&](const std::vector<std::string>& levels, int fd) {
        std::u16string slashed;
        std::u16string backslashed;
        CString strName;
        CString strWhy;
        // After the loop strName holds the last level, the file's own name, which becomes the
        // first field.
        for (const std::string& level : levels) {
            strName = CString::FromUtf8(level);
            // The raw bytes are tested, so that a name that is not UTF-8 gets its own reason.
            strWhy = IsUtf8(level) ? WhyNameIsRefused(strName)
                                   : CString(u"the name is not UTF-8: the client asks servers for UTF-8 names, so no "
                                             u"entry reaches this file; rename it");
            if (!strWhy.IsEmpty())
                break;
            if (!slashed.empty()) {
                slashed += u'/';
                backslashed += u'\\';
            }
            slashed += strName.Str();
            backslashed += strName.Str();
        }
        const std::string shown = walk.Shown(levels);
        if (!strWhy.IsEmpty()) {
            Complain(shown, strWhy);
            bRefused = true;
            return;
        }
        SHA256_DIGEST digest;
        CString strError;
        if (!HashDescriptor(fd, digest, strError)) {
            Complain(shown, strError);
            bRefused = true;
            return;
        }
        // Without a prefix the path must not begin with '/'.
        const CString strRemotePath = strPrefix.IsEmpty() ? CString(slashed) : strPrefix + u"/" + CString(slashed);
        // With the prefix "tool", the levels "bin" and "a.txt" give
        // a.txt;tool/bin/a.txt;bin\a.txt; and then the digest.
        lines.push_back({slashed, strName + u";" + strRemotePath + u";" + CString(backslashed) + u";" +
                                      kSha256Prefix + FormatSha256Hex(digest) + u"\r\n"});
    });
    if (!bWalked) {
        // The walk's own messages are shown already: their paths are escaped and cut.
        for (const CString& strProblem : walk.GetProblems())
            std::fprintf(stderr, "brevant-site: %s\n", strProblem.ToUtf8().c_str());
        bRefused = true;
    }
    if (bRefused)
        return 1;

    // Makes the order independent of the disk's. Keys compare by character code, so "a-b" comes
    // before "a/b".
    std::sort(lines.begin(), lines.end(),
              [](const CManifestFile& a, const CManifestFile& b) { return a.m_strSortKey < b.m_strSortKey; });
    // One byte for each character: WhyNameIsRefused has kept out codes above 0xFF, so the cast
    // loses nothing. U+00E9 becomes the single byte E9.
    std::string text;
    for (const CManifestFile& line : lines)
        for (const char16_t c : line.m_strLine.Str())
            text += static_cast<char>(c);
    // Buffered output may fail only when flushed, for instance on a full disk, so both results
    // count.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        Complain(u"cannot write the manifest to standard output");
        return 1;
    }
    return 0;
}
