#include "ResultCodes.h"

#include <cerrno>

namespace urlmon {

namespace {

struct CurlResult {
    CURLcode code;
    HRESULT hr;
};

// Every libcurl code that an http(s) download can end with; anything else
// is E_FAIL. Causes the transfer knows better (a cancel, a local write error,
// an error status) are recorded by the transfer itself and win over this.
constexpr CurlResult kCurlResults[] = {
    {CURLE_OK, S_OK},
    // The first address's scheme is checked before libcurl runs and a
    // redirect's by the transfer, so libcurl refuses a scheme only for a
    // reply that is not HTTP, which it takes for HTTP/0.9.
    {CURLE_UNSUPPORTED_PROTOCOL, INET_E_DOWNLOAD_FAILURE},
    {CURLE_URL_MALFORMAT, INET_E_INVALID_URL},
    {CURLE_COULDNT_RESOLVE_PROXY, INET_E_RESOURCE_NOT_FOUND},
    {CURLE_COULDNT_RESOLVE_HOST, INET_E_RESOURCE_NOT_FOUND},
    {CURLE_COULDNT_CONNECT, INET_E_CANNOT_CONNECT},
    {CURLE_INTERFACE_FAILED, INET_E_CANNOT_CONNECT},
    {CURLE_WEIRD_SERVER_REPLY, INET_E_DOWNLOAD_FAILURE},
    {CURLE_HTTP2, INET_E_DOWNLOAD_FAILURE},
    {CURLE_PARTIAL_FILE, INET_E_DOWNLOAD_FAILURE},
    {CURLE_HTTP_RETURNED_ERROR, INET_E_DATA_NOT_AVAILABLE},
    {CURLE_WRITE_ERROR, STG_E_WRITEFAULT},
    {CURLE_READ_ERROR, INET_E_DOWNLOAD_FAILURE},
    {CURLE_OUT_OF_MEMORY, E_OUTOFMEMORY},
    {CURLE_OPERATION_TIMEDOUT, INET_E_CONNECTION_TIMEOUT},
    {CURLE_RANGE_ERROR, INET_E_DOWNLOAD_FAILURE},
    {CURLE_SSL_CONNECT_ERROR, INET_E_SECURITY_PROBLEM},
    {CURLE_ABORTED_BY_CALLBACK, E_ABORT},
    {CURLE_TOO_MANY_REDIRECTS, INET_E_REDIRECT_FAILED},
    {CURLE_GOT_NOTHING, INET_E_DOWNLOAD_FAILURE},
    {CURLE_SSL_ENGINE_NOTFOUND, INET_E_SECURITY_PROBLEM},
    {CURLE_SSL_ENGINE_SETFAILED, INET_E_SECURITY_PROBLEM},
    {CURLE_SEND_ERROR, INET_E_DOWNLOAD_FAILURE},
    {CURLE_RECV_ERROR, INET_E_DOWNLOAD_FAILURE},
    {CURLE_SSL_CERTPROBLEM, INET_E_SECURITY_PROBLEM},
    {CURLE_SSL_CIPHER, INET_E_SECURITY_PROBLEM},
    {CURLE_PEER_FAILED_VERIFICATION, INET_E_SECURITY_PROBLEM},
    {CURLE_BAD_CONTENT_ENCODING, INET_E_DOWNLOAD_FAILURE},
    {CURLE_FILESIZE_EXCEEDED, INET_E_DOWNLOAD_FAILURE},
    {CURLE_USE_SSL_FAILED, INET_E_SECURITY_PROBLEM},
    {CURLE_SSL_ENGINE_INITFAILED, INET_E_SECURITY_PROBLEM},
    {CURLE_SSL_CACERT_BADFILE, INET_E_SECURITY_PROBLEM},
    {CURLE_SSL_SHUTDOWN_FAILED, INET_E_SECURITY_PROBLEM},
    {CURLE_AGAIN, INET_E_DOWNLOAD_FAILURE},
    {CURLE_SSL_CRL_BADFILE, INET_E_SECURITY_PROBLEM},
    {CURLE_SSL_ISSUER_ERROR, INET_E_SECURITY_PROBLEM},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, INET_E_SECURITY_PROBLEM},
    {CURLE_SSL_INVALIDCERTSTATUS, INET_E_SECURITY_PROBLEM},
    {CURLE_HTTP2_STREAM, INET_E_DOWNLOAD_FAILURE},
    {CURLE_HTTP3, INET_E_DOWNLOAD_FAILURE},
    {CURLE_QUIC_CONNECT_ERROR, INET_E_CANNOT_CONNECT},
    {CURLE_PROXY, INET_E_CANNOT_CONNECT},
    {CURLE_SSL_CLIENTCERT, INET_E_SECURITY_PROBLEM},
    {CURLE_UNRECOVERABLE_POLL, INET_E_DOWNLOAD_FAILURE},
};

} // namespace

HRESULT HResultFromCurl(CURLcode code)
{
    for (const CurlResult& row : kCurlResults) {
        if (row.code == code)
            return row.hr;
    }
    return E_FAIL;
}

HRESULT HResultFromHttpStatus(long status)
{
    if (status == 404 || status == 410)
        return INET_E_OBJECT_NOT_FOUND;
    if (status >= 400)
        return INET_E_DATA_NOT_AVAILABLE;
    if (status >= 300)
        return INET_E_REDIRECT_FAILED; // a redirect without a usable target
    return INET_E_DOWNLOAD_FAILURE;    // 1xx or no status at all
}

HRESULT HResultFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENAMETOOLONG:
    case ELOOP:
        return STG_E_PATHNOTFOUND;
    case ENOTDIR:
        return E_DIRECTORY_INVALID;
    case EISDIR: // an existing file is replaced, so only a folder can keep the name
        return STG_E_FILEALREADYEXISTS;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EXDEV: // the path would pass a link out of its root
        return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return STG_E_MEDIUMFULL;
    case EINVAL: // a relative target: the layer resolves none through the working directory
        return E_INVALIDARG;
    default:
        return STG_E_WRITEFAULT;
    }
}

} // namespace urlmon
