// URL-to-file download with progress reports through IBindStatusCallback.
//
// URLDownloadToFileW fetches one http or https address into one local file,
// synchronously on the calling thread, and promises:
//  - only http and https, for the first address and for every redirect (at
//    most 5); any other scheme is refused before any traffic;
//  - S_OK only for a complete 2xx body; every failure is a negative result
//    that names its cause (the codes below);
//  - the body goes to a new file beside the target that replaces the target
//    only when complete: a failure leaves no partial file and never touches
//    an existing one;
//  - a body bound for the temporary folder larger than kMaxTempFileBytes
//    (FileLimits.h), declared or received, fails with E_FILE_TOO_LARGE;
//  - beneath a CFolderRoot (FolderRoot.h) the file and its rename stay
//    beneath the root's folder;
//  - no transfer hangs for ever (connect timeout, low-speed limit), and the
//    process's shutdown (BeginShutdown) ends the running transfer and refuses
//    every later one;
//  - progress reaches the callback on the calling thread only for a success
//    response, paced per callback object (see OnProgress below);
//  - a callback that offers IExpectedDigest has the body hashed as it arrives;
//    a body of another SHA-256 fails with TRUST_E_BAD_DIGEST before it takes
//    the target's name, like any other failure.
#pragma once

#include "Unknwn.h"

// {79EAC9C1-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_IBindStatusCallback = {
    0x79EAC9C1u, 0xBAF9u, 0x11CEu, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

// Binding objects and bind information are never produced here; the types
// exist so that callbacks keep their full signatures.
struct IBinding;
struct BINDINFO;
struct FORMATETC;
struct STGMEDIUM;

// The status codes of OnProgress that this layer sends. Windows sends more
// before the body (finding, connecting, sending); here a report means data.
enum BINDSTATUS : ULONG {
    BINDSTATUS_BEGINDOWNLOADDATA = 4,
    BINDSTATUS_DOWNLOADINGDATA = 5,
    BINDSTATUS_ENDDOWNLOADDATA = 6,
};

struct IBindStatusCallback : IUnknown {
    virtual HRESULT OnStartBinding(DWORD dwReserved, IBinding* pib) = 0;
    virtual HRESULT GetPriority(LONG* pnPriority) = 0;
    virtual HRESULT OnLowResource(DWORD reserved) = 0;
    // The only method URLDownloadToFileW calls: BEGINDOWNLOADDATA (0, size),
    // DOWNLOADINGDATA (bytes so far, size)..., ENDDOWNLOADDATA (size, size),
    // where size is 0 while unknown and sizes beyond 31 bits are scaled down
    // together. szStatusText is the address. Returning E_ABORT cancels.
    // Windows also calls OnStartBinding, GetBindInfo and OnStopBinding; here
    // they are not called, because nothing in this layer binds objects.
    virtual HRESULT OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, LPCWSTR szStatusText) = 0;
    virtual HRESULT OnStopBinding(HRESULT hresult, LPCWSTR szError) = 0;
    virtual HRESULT GetBindInfo(DWORD* grfBINDF, BINDINFO* pbindinfo) = 0;
    virtual HRESULT OnDataAvailable(DWORD grfBSCF, DWORD dwSize, FORMATETC* pformatetc, STGMEDIUM* pstgmed) = 0;
    virtual HRESULT OnObjectAvailable(REFIID riid, IUnknown* punk) = 0;

protected:
    ~IBindStatusCallback() = default;
};

// {C94413FD-192F-440A-BE02-114DFFC96ACA}
inline constexpr IID IID_IExpectedDigest = {
    0xC94413FDu, 0x192Fu, 0x440Au, {0xBE, 0x02, 0x11, 0x4D, 0xFF, 0xC9, 0x6A, 0xCA}};

// The layer's own service, which a status callback may offer through
// QueryInterface as Windows lets a bind callback offer further services.
// Windows has no such service; here a body of the wrong bytes must never
// take the target's name, so the check belongs inside the transfer.
struct IExpectedDigest : IUnknown {
    // S_OK and the SHA-256 the body must have, or S_FALSE when this transfer
    // expects none. Asked once per transfer, before any traffic.
    virtual HRESULT GetExpectedSha256(BYTE digest[32]) = 0;

protected:
    ~IExpectedDigest() = default;
};

// One result per cause of failure.
inline constexpr HRESULT INET_E_INVALID_URL = static_cast<HRESULT>(0x800C0002u);        // malformed address
inline constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004u);     // connection refused / server gone
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005u); // host name does not resolve
inline constexpr HRESULT INET_E_OBJECT_NOT_FOUND = static_cast<HRESULT>(0x800C0006u);   // HTTP 404 or 410
inline constexpr HRESULT INET_E_DATA_NOT_AVAILABLE = static_cast<HRESULT>(0x800C0007u); // any other HTTP status >= 400
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);   // reply empty, cut short, reset or garbled
inline constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000Bu); // connect timeout or stalled server
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = static_cast<HRESULT>(0x800C000Du);   // first address not http/https
inline constexpr HRESULT INET_E_SECURITY_PROBLEM = static_cast<HRESULT>(0x800C000Eu);   // TLS handshake or certificate
inline constexpr HRESULT INET_E_REDIRECT_FAILED = static_cast<HRESULT>(0x800C0014u);    // too many redirects, refused target
inline constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003u);        // target folder missing
inline constexpr HRESULT E_DIRECTORY_INVALID = static_cast<HRESULT>(0x8007010Bu);       // ERROR_DIRECTORY: a file where a folder of the path should be
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);   // a folder at the target's name
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);        // target not writable
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);          // other local write failure
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);          // disk full or quota
inline constexpr HRESULT E_FILE_TOO_LARGE = static_cast<HRESULT>(0x800700DFu);          // ERROR_FILE_TOO_LARGE: past the temporary folder's limit
inline constexpr HRESULT TRUST_E_BAD_DIGEST = static_cast<HRESULT>(0x80096010u);        // body differs from the expected digest
// E_ABORT: cancelled by the callback or by the process's shutdown (Shutdown.h).
// E_INVALIDARG: pCaller not null, or a null or empty address or file name.

HRESULT URLDownloadToFileW(IUnknown* pCaller, LPCWSTR szURL, LPCWSTR szFileName, DWORD dwReserved,
                           IBindStatusCallback* lpfnCB);

// Windows reports progress in 32 bits only; here a callback may ask, inside
// OnProgress and on its thread, for the report's real byte counts, so sizes
// of 4 GiB and more can be shown. FALSE outside OnProgress.
BOOL UrlmonGetProgressBytes(ULONGLONG* pullProgress, ULONGLONG* pullProgressMax);

// The last HTTP response of the calling thread's latest URLDownloadToFileW:
// its status code, 0 when no response arrived, and its reason phrase as the
// server sent it (empty over HTTP/2, which has none), cut to cchReason - 1
// characters and to 128; a phrase cut ends with U+2026. Windows tells the
// same through the callback's IHttpNegotiate::OnResponse; here the caller
// asks afterwards, so that a transfer without a callback has it too.
DWORD UrlmonGetLastStatusCode(LPWSTR szReason, DWORD cchReason);
