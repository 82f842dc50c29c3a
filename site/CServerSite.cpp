/*
 * Downloads each requested file to a fresh numbered path and translates the transfer's HRESULT
 * into a site result. The constructor sets the server's address and makes both folders; IsReady
 * has to succeed before a fetch, since the targets are built from those folders. Fetch does the
 * transfer and the mapping for both kinds of file, and FetchFile then corrects two outcomes that
 * mean something else for a product file. Small files stay on disk as long as the object, a
 * product file only until the next FetchFile.
 */
#include "CServerSite.h"

#include "LocalFolders.h"
#include "UrlMon.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <cstdlib>

namespace {

// The results a publisher can act on, in their words.
CString DescribeFailure(HRESULT hr)
{
    switch (hr) {
    case INET_E_DATA_NOT_AVAILABLE:
        return u"the server answered with an HTTP error";
    case INET_E_DOWNLOAD_FAILURE:
        return u"the server's answer was cut short or garbled";
    case INET_E_CANNOT_CONNECT:
        return u"the connection was refused";
    case INET_E_RESOURCE_NOT_FOUND:
        return u"the host name does not resolve";
    case INET_E_CONNECTION_TIMEOUT:
        return u"the server did not answer in time";
    case INET_E_SECURITY_PROBLEM:
        return u"the TLS handshake or the server's certificate failed";
    case INET_E_REDIRECT_FAILED:
        return u"too many redirects, or a redirect the client refuses";
    case INET_E_INVALID_URL:
        return u"its address is malformed";
    default: {
        char szCode[16];
        // The cast prints the negative HRESULT as eight hex digits: E_FAIL shows as 0x80004005.
        // With its ending NUL that takes 11 of the 16 characters.
        std::snprintf(szCode, sizeof szCode, "0x%08X", static_cast<unsigned>(hr));
        return u"the transfer failed (" + CString::FromUtf8(szCode) + u")";
    }
    }
}

// Failures that no file of the site could escape: the server is not there.
bool IsUnreachable(HRESULT hr)
{
    return hr == INET_E_CANNOT_CONNECT || hr == INET_E_RESOURCE_NOT_FOUND || hr == INET_E_CONNECTION_TIMEOUT ||
           hr == INET_E_SECURITY_PROBLEM;
}

// What servers send for a folder's address when they list folders
// (Apache's and nginx's autoindex, Python's http.server): an HTML page
// headed "Index of" or "Directory listing for".
bool LooksLikeFolderListing(const std::filesystem::path& body)
{
    // Only the first 2048 bytes are searched. gcount() keeps the unused rest of the buffer out of
    // the text, and a file that cannot be opened gives an empty text, which counts as no listing.
    char head[2048] = {};
    std::ifstream in(body, std::ios::binary);
    in.read(head, sizeof head);
    std::string text(head, static_cast<std::size_t>(in.gcount()));
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool bHtml = text.find("<html") != std::string::npos || text.find("<!doctype html") != std::string::npos;
    return bHtml && (text.find("index of") != std::string::npos || text.find("directory listing") != std::string::npos);
}

std::string SystemTempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is passed over just like an unset one.
    return dir && *dir == '/' ? dir : "/tmp";
}

} // namespace

CServerSite::CServerSite(const CServerAddress& address)
{
    m_server.SetScheme(address.m_strScheme);
    m_server.SetHost(address.m_strHost);
    m_server.SetBasePath(u"/install/");
    m_pSmallFolder = std::make_unique<CPrivateFolder>(GetTempFolder().ToUtf8());
    m_pFileFolder = std::make_unique<CPrivateFolder>(SystemTempFolder());
}

BOOL CServerSite::IsReady(CString& strReason) const
{
    if (m_pSmallFolder->IsValid() && m_pFileFolder->IsValid())
        return TRUE;
    strReason = u"no private temporary folder can be made";
    return FALSE;
}

CString CServerSite::Describe() const { return m_server.m_strScheme + m_server.m_strHost; }

CSiteFile CServerSite::FetchSmall(const CString& strName)
{
    return Fetch(strName, m_pSmallFolder->GetPath() / NextName());
}

CSiteFile CServerSite::FetchFile(const CString& strName)
{
    // One product file on disk at a time, however large the site.
    if (!m_lastFile.empty()) {
        // A removal that fails is ignored: the next file gets a new name anyway, so the two never
        // collide.
        std::error_code ec;
        std::filesystem::remove(m_lastFile, ec);
    }
    m_lastFile = m_pFileFolder->GetPath() / NextName();
    CSiteFile file = Fetch(strName, m_lastFile);
    if (file.m_result == CSiteFile::Result::Ready && LooksLikeFolderListing(m_lastFile)) {
        // The client would save this page under the file's name.
        file.m_result = CSiteFile::Result::NotAFile;
        file.m_strPath.clear();
    }
    // TooLarge stands for the client's limit on its temporary folder, which product files are not
    // held to. Here it can only mean that the transfer ran out of room, so it becomes a failure
    // with a reason of its own.
    if (file.m_result == CSiteFile::Result::TooLarge) {
        file.m_result = CSiteFile::Result::Failed;
        file.m_strReason = u"no room for it in the temporary folder";
    }
    return file;
}

std::string CServerSite::NextName()
{
    std::string name(1, 'f');
    // One counter serves both folders and is never reset: names run f1, f2, f3, and no fetch
    // writes over an earlier one's file.
    name += std::to_string(++m_nFetched);
    return name;
}

CSiteFile CServerSite::Fetch(const CString& strName, const std::filesystem::path& target)
{
    CSiteFile file;
    const HRESULT hr =
        URLDownloadToFileW(nullptr, m_server.BuildUrl(strName), CString::FromUtf8(target.string()), 0, nullptr);
    if (SUCCEEDED(hr)) {
        file.m_result = CSiteFile::Result::Ready;
        file.m_strPath = target.string();
    } else if (hr == INET_E_OBJECT_NOT_FOUND) {
        file.m_result = CSiteFile::Result::Missing;
    } else if (hr == E_FILE_TOO_LARGE || hr == STG_E_MEDIUMFULL) { // past the size limit, or no room for it
        file.m_result = CSiteFile::Result::TooLarge;
    } else {
        // Unreachable is kept apart from Failed so that a caller can give up on the whole site
        // instead of reporting file after file.
        file.m_result = IsUnreachable(hr) ? CSiteFile::Result::Unreachable : CSiteFile::Result::Failed;
        file.m_strReason = DescribeFailure(hr);
    }
    return file;
}
