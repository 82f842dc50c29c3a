/*
 * Turns transfer results, list faults, path faults and folder errors into short phrases for the
 * user. The manifest and catalogue functions look at the list fault first, then at results that
 * need wording of their own, and leave the rest to DescribeTransferFailure, which in turn asks
 * DescribeStatus about HTTP errors. Nothing here keeps state: each phrase depends on the arguments
 * and on fixed limits and texts. An empty string means there is nothing to say, and
 * DownloadProductFiles relies on that when it picks a reason.
 */
#include "FailureReason.h"

#include "CRecordBudget.h"
#include "CatalogText.h"
#include "FileLimits.h"
#include "Handles.h"
#include "LoadProductList.h"
#include "UrlMon.h"

#include <string>

namespace {

// A status without a row is still reported, by its number alone.
struct StatusPhrase {
    DWORD dwStatus;
    const WCHAR* pszPhrase;
};

// The standard phrases of the error statuses a server is likely to send.
constexpr StatusPhrase kStatusPhrases[] = {
    {400, u"Bad Request"},
    {401, u"Unauthorized"},
    {402, u"Payment Required"},
    {403, u"Forbidden"},
    {404, u"Not Found"},
    {405, u"Method Not Allowed"},
    {406, u"Not Acceptable"},
    {407, u"Proxy Authentication Required"},
    {408, u"Request Timeout"},
    {409, u"Conflict"},
    {410, u"Gone"},
    {411, u"Length Required"},
    {412, u"Precondition Failed"},
    {413, u"Content Too Large"},
    {414, u"URI Too Long"},
    {415, u"Unsupported Media Type"},
    {416, u"Range Not Satisfiable"},
    {417, u"Expectation Failed"},
    {421, u"Misdirected Request"},
    {422, u"Unprocessable Content"},
    {425, u"Too Early"},
    {426, u"Upgrade Required"},
    {428, u"Precondition Required"},
    {429, u"Too Many Requests"},
    {431, u"Request Header Fields Too Large"},
    {451, u"Unavailable For Legal Reasons"},
    {500, u"Internal Server Error"},
    {501, u"Not Implemented"},
    {502, u"Bad Gateway"},
    {503, u"Service Unavailable"},
    {504, u"Gateway Timeout"},
    {505, u"HTTP Version Not Supported"},
    {507, u"Insufficient Storage"},
    {511, u"Network Authentication Required"},
};

CString DescribeStatus(const DownloadResponse& response)
{
    CString strStatus;
    strStatus.Format(u"the server answered %u", static_cast<unsigned>(response.m_dwStatus));
    CString strPhrase = response.m_strReason;
    for (const StatusPhrase& row : kStatusPhrases) {
        // The server's own phrase wins, because the table is consulted only while the phrase is
        // empty. A 404 without a phrase becomes "the server answered 404 Not Found"; a 499 without
        // one stays "the server answered 499".
        if (strPhrase.IsEmpty() && row.dwStatus == response.m_dwStatus)
            strPhrase = row.pszPhrase;
    }
    return strPhrase.IsEmpty() ? strStatus : strStatus + u" " + strPhrase;
}

// Shared by the path check made before a transfer and by E_INVALIDARG from the transfer itself, so
// both give the same words.
constexpr const WCHAR* kNamesNoFile =
    u"the local path names no file: it is empty, or ends with a separator or a dot level";

// 500000 as "500,000": the limits are read, not parsed.
CString Grouped(long long nValue)
{
    const std::string digits = std::to_string(nValue);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three. For 500000 that
        // is at i = 3, with three left; i = 0 also has a multiple left, six, and the first test
        // keeps a comma from leading the number.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return CString::FromUtf8(grouped);
}

CString TooLarge(const WCHAR* pszList)
{
    // The shift by 20 turns bytes into whole MiB, rounding down.
    return u"the " + CString(pszList) + u" is larger than " + Grouped(static_cast<long long>(kMaxTempFileBytes >> 20)) +
           u" MiB";
}

// pszRecords: what a record of the list is, in the plural.
CString DescribeListFault(const WCHAR* pszList, const WCHAR* pszRecords, ListFault fault)
{
    // Both names are put into the sentence, so "manifest" with "entries" gives "the manifest has
    // more than ... entries". The numbers come from the constants of the reader and the budget, so
    // the text follows when a limit changes.
    const CString strList = u"the " + CString(pszList);
    switch (fault) {
    case ListFault::TooManyLines:
        return strList + u" has more than " + Grouped(CDataLineReader::kMaxLines) + u" lines";
    case ListFault::LineTooLong:
        return strList + u" has a line longer than " + Grouped(CDataLineReader::kMaxLineLength) + u" characters";
    case ListFault::TooManyRecords:
        return strList + u" has more than " + Grouped(CRecordBudget::kMaxRecords) + u" " + pszRecords;
    case ListFault::TooMuchText:
        return strList + u"'s " + pszRecords + u" keep more than " + Grouped(CRecordBudget::kMaxTextLength) +
               u" characters";
    case ListFault::Unreadable:
        return strList + u" could not be read";
    case ListFault::None:
        break;
    }
    return CString();
}

} // namespace

CString DescribeLocalPathFault(LocalPathFault fault)
{
    // None gives an empty text, which DownloadProductFiles would take for success if it stored it
    // as the reason; it therefore calls this only for a real fault.
    switch (fault) {
    case LocalPathFault::HoldsNul:
        return u"the local path is refused: it holds a NUL character";
    case LocalPathFault::Absolute:
        return u"the local path is refused: it is absolute";
    case LocalPathFault::Drive:
        return u"the local path is refused: it names a drive";
    case LocalPathFault::ClimbsOut:
        return u"the local path is refused: it climbs out of the folder";
    case LocalPathFault::NamesNoFile:
        return kNamesNoFile;
    case LocalPathFault::None:
        break;
    }
    return u"";
}

CString DescribeTransferFailure(HRESULT hr, const DownloadResponse& response)
{
    switch (hr) {
    case INET_E_OBJECT_NOT_FOUND:
    case INET_E_DATA_NOT_AVAILABLE:
        // Both codes can come with an HTTP status. Only 400 and above is an error status worth
        // quoting; with anything lower the general sentence is used.
        if (response.m_dwStatus >= 400)
            return DescribeStatus(response);
        return u"the server refused the file";
    case INET_E_DOWNLOAD_FAILURE:
        return u"the server's reply was cut short, reset or malformed";
    case INET_E_CONNECTION_TIMEOUT:
        return u"the server did not answer or stopped sending";
    case INET_E_RESOURCE_NOT_FOUND:
        return u"the server's name does not resolve";
    case INET_E_CANNOT_CONNECT:
        return u"the server refused the connection";
    case INET_E_SECURITY_PROBLEM:
        return u"the secure connection failed: the server's certificate is not trusted or not for its name";
    case INET_E_REDIRECT_FAILED:
        return u"a redirect could not be followed";
    case INET_E_INVALID_URL:
    case INET_E_UNKNOWN_PROTOCOL:
        return u"the address is not a valid http or https address";
    case STG_E_PATHNOTFOUND:
        return u"a folder on the local path is missing, or a name in it is too long";
    case E_DIRECTORY_INVALID:
        return kFileForFolder;
    case STG_E_FILEALREADYEXISTS:
        return u"a folder stands where the file should go";
    case E_FILE_TOO_LARGE: // only a body bound for the temporary folder has a limit
        return TooLarge(u"reply");
    case STG_E_ACCESSDENIED:
        return u"access denied: the folder is not writable, or a link in the path leads out of it";
    case STG_E_MEDIUMFULL:
        return u"the disk is full or over quota";
    case STG_E_WRITEFAULT:
        return u"the file could not be written (an I/O error)";
    case TRUST_E_BAD_DIGEST:
        return u"the file's SHA-256 does not match its manifest entry";
    case E_INVALIDARG: // the one a job can meet: a target the file calls take for no file
        return kNamesNoFile;
    case E_OUTOFMEMORY:
        return u"out of memory";
    case E_ABORT:
        return u"cancelled";
    default: {
        CString strCode;
        // Takes four bits at a time from the top, so there are always eight digits, leading zeros
        // included: 0x80004005 gives "80004005". The cast to DWORD makes the shifts unsigned, as a
        // failed HRESULT is negative.
        for (int nShift = 28; nShift >= 0; nShift -= 4)
            strCode += u"0123456789ABCDEF"[(static_cast<DWORD>(hr) >> nShift) & 0xF];
        return u"the transfer failed (error 0x" + strCode + u")";
    }
    }
}

CString DescribeFolderFailure(DWORD dwError)
{
    const CString strFailed = u"a folder on the local path could not be created: ";
    switch (dwError) {
    case ERROR_WRITE_PROTECT:
        return strFailed + u"the file system is read-only";
    case ERROR_ACCESS_DENIED:
        return strFailed + u"access denied, or a link in the path leads out of the folder";
    case ERROR_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
        return strFailed + u"the disk is full or over quota";
    // For these the empty result makes DownloadProductFiles fall back to DescribeTransferFailure,
    // whose text for STG_E_PATHNOTFOUND covers a missing folder and a name that is too long.
    case ERROR_SUCCESS:
    case ERROR_PATH_NOT_FOUND:       // the file's own reason says what is in the way
    case ERROR_FILENAME_EXCED_RANGE: // and that a name is too long
        return CString();
    default: {
        CString strCode;
        strCode.Format(u"error %u", static_cast<unsigned>(dwError));
        return strFailed + strCode;
    }
    }
}

CString DescribeManifestFailure(HRESULT hr, const DownloadResponse& response, ListFault fault)
{
    // A fault names the exact limit, so it goes before whatever the transfer result says.
    if (fault != ListFault::None)
        return DescribeListFault(u"manifest", u"entries", fault);
    if (hr == E_FILE_TOO_LARGE)
        return TooLarge(u"manifest");
    // The general text for this code speaks of the destination folder and links in its path; a
    // manifest goes to the temporary folder, so it needs its own words.
    if (hr == STG_E_ACCESSDENIED)
        return u"the manifest's name is refused, or the temporary folder is not writable";
    return DescribeTransferFailure(hr, response);
}

CString DescribeCatalogFailure(HRESULT hr, const DownloadResponse& response, ListFault fault)
{
    // Must come before the tests of hr: LoadProductList can find a fault in a catalogue whose
    // transfer succeeded, and the last line would then wrongly blame a missing family.
    if (fault != ListFault::None)
        return DescribeListFault(u"catalogue", u"products", fault);
    if (hr == E_FILE_TOO_LARGE)
        return TooLarge(u"catalogue");
    if (FAILED(hr))
        return u"the catalogue could not be fetched: " + DescribeTransferFailure(hr, response);
    // Reached when the transfer succeeded and no limit was passed. ReadProducts skips lines of
    // other families, so a catalogue full of them also ends here. The sentence is true only for an
    // empty list, which the caller has to make sure of.
    return u"the catalogue lists no product of the family '" + CString(kProductFamily) + u"'";
}
