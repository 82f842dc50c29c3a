// One libcurl easy transfer into a PartialFile, on the calling thread.
#include "UrlMon.h"

#include "AppName.h"
#include "BodyDigest.h"
#include "CallerHandles.h"
#include "CString.h"
#include "NativePath.h"
#include "PaceWindow.h"
#include "PartialFile.h"
#include "ProcessShared.h"
#include "ProgressReports.h"
#include "ResultCodes.h"
#include "Sha256.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace urlmon {

namespace {

constexpr long kMaxRedirects = 5;
constexpr long kReceiveBuffer = 512 * 1024;
// A reason phrase is a few words; whatever a server sends past this is
// dropped, and the phrase kept ends with kCutMark instead.
constexpr std::size_t kMaxReasonPhrase = 128;
constexpr char16_t kCutMark = u'\u2026';

// The final status, and the last status line libcurl passed on: with
// fail-on-error it may keep an error response's line to itself, so the
// phrase counts only when the line's code is the final one.
struct LastResponse {
    long status = 0;
    std::string lineCode;
    std::u16string reason;
};
thread_local LastResponse t_lastResponse;

// "HTTP/1.1 404 Not Found\r\n": the code, and the words after it byte for byte.
void KeepStatusLine(const char* data, size_t bytes)
{
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    const size_t code = line.find(' ');
    if (code == std::string_view::npos)
        return;
    const size_t reason = line.find(' ', code + 1);
    t_lastResponse.lineCode = std::string(line.substr(code + 1, reason == std::string_view::npos ? 3 : reason - code - 1));
    t_lastResponse.reason.clear();
    if (reason == std::string_view::npos)
        return;
    const std::string_view phrase = line.substr(reason + 1);
    for (const char c : phrase.substr(0, kMaxReasonPhrase))
        t_lastResponse.reason += static_cast<char16_t>(static_cast<unsigned char>(c)); // header text is Latin-1
    if (phrase.size() > kMaxReasonPhrase)
        t_lastResponse.reason.back() = kCutMark;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// The scheme a "Location:" header line leads to, resolved against the
// address it answers as libcurl resolves it; empty for any other line, or
// for a target libcurl will not parse either.
std::string RedirectScheme(const char* current, std::string_view line)
{
    constexpr std::string_view kName = "location:";
    if (!current || line.size() <= kName.size())
        return {};
    for (size_t i = 0; i < kName.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i])
            return {};
    }
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.remove_suffix(1);
    const std::unique_ptr<CURLU, UrlDeleter> target(curl_url());
    if (value.empty() || !target || curl_url_set(target.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
        curl_url_set(target.get(), CURLUPART_URL, std::string(value).c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
        return {};
    char* rawScheme = nullptr;
    if (curl_url_get(target.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK)
        return {};
    const std::unique_ptr<char, CurlStringDeleter> scheme(rawScheme);
    std::string name(scheme.get());
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Parses the address and refuses every scheme but http and https before any
// traffic. Spaces and non-ASCII bytes in the path are percent-encoded, as a
// browser does, because the application composes addresses unescaped.
HRESULT ParseAddress(const std::string& address, std::unique_ptr<CURLU, UrlDeleter>& parsed, bool* secure)
{
    parsed.reset(curl_url());
    if (!parsed)
        return E_OUTOFMEMORY;
    if (curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) !=
        CURLUE_OK)
        return INET_E_INVALID_URL;
    char* rawScheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK)
        return INET_E_INVALID_URL;
    const std::unique_ptr<char, CurlStringDeleter> scheme(rawScheme);
    const std::string name(scheme.get());
    if (name != "http" && name != "https")
        return INET_E_UNKNOWN_PROTOCOL;
    *secure = name == "https";
    return S_OK;
}

// libcurl checks the peer and its name against the system's store by
// default; a private CA named in the environment replaces it, as the
// command-line clients let it.
void UseCertificatesFromEnvironment(CURL* easy)
{
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
        curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
}

class Transfer {
public:
    Transfer(CURL* easy, IBindStatusCallback* callback, LPCWSTR address)
        : m_easy(easy), m_reports(callback, address)
    {
    }

    PartialFile& File() { return m_file; }

    // The body must hash to this, or the file never takes its name.
    HRESULT ExpectSha256(const SHA256_DIGEST& digest)
    {
        try {
            m_hash = std::make_unique<BodyDigest>();
        } catch (const std::exception&) {
            return E_OUTOFMEMORY;
        }
        m_expectedSha256 = digest;
        return m_hash->Start();
    }

    // A transfer that starts on https stays on it: no redirect to http.
    HRESULT Run(CURLU* address, bool secure)
    {
        const TimeLimits limits = CurrentTimeLimits();
        CURL* e = m_easy;
        curl_easy_setopt(e, CURLOPT_CURLU, address);
        curl_easy_setopt(e, CURLOPT_SHARE, SharedCache());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // An abort during name resolution leaves the resolver's thread behind
        // instead of waiting for it: a hanging resolver must not hold a closing program.
        curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
        m_pace = PaceWindow(limits.lowSpeedBytes, limits.lowSpeedSeconds);
        m_secure = secure;
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(e, CURLOPT_USERAGENT, kernel::AppNameUtf8().c_str());
        UseCertificatesFromEnvironment(e);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnTick);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);

        const CURLcode code = curl_easy_perform(e);
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        t_lastResponse.status = status;

        HRESULT hr = S_OK;
        if (FAILED(m_cause))
            hr = m_cause;
        else if (code == CURLE_HTTP_RETURNED_ERROR && status >= 400)
            hr = HResultFromHttpStatus(status);
        else if (code != CURLE_OK)
            hr = HResultFromCurl(code);
        else if (status < 200 || status > 299) // not only through fail-on-error
            hr = HResultFromHttpStatus(status);
        if (FAILED(hr))
            return hr;
        if (m_hash && m_hash->Finish() != *m_expectedSha256)
            return TRUST_E_BAD_DIGEST;

        hr = m_reports.ReportEnd(m_file.Size());
        if (FAILED(hr))
            return hr;
        return m_file.Commit();
    }

private:
    static bool IsSuccess(long status) { return status >= 200 && status <= 299; }

    // The blank line closes the headers of each response, redirects
    // included; only a 2xx response starts the body and its reports.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        const bool endOfHeaders = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
        // Each response of a redirect chain starts with its status line; the last one stays.
        if (bytes > 5 && std::string_view(data, 5) == "HTTP/")
            KeepStatusLine(data, bytes);
        long status = 0;
        curl_easy_getinfo(t->m_easy, CURLINFO_RESPONSE_CODE, &status);
        // libcurl would refuse the scheme too, with the code it also gives a
        // reply that is not HTTP at all; refused here, each keeps its cause.
        if (status >= 300 && status <= 399 && !t->RedirectAllowed(std::string_view(data, bytes))) {
            t->Check(INET_E_REDIRECT_FAILED);
            return 0;
        }
        if (!endOfHeaders)
            return bytes;
        if (!IsSuccess(status))
            return bytes;
        curl_off_t length = -1;
        curl_easy_getinfo(t->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t->m_bodyStarted = true;
        t->m_expected = length > 0 ? static_cast<std::uint64_t>(length) : 0;
        if (t->OverLimit(t->m_expected)) {
            t->Check(E_FILE_TOO_LARGE);
            return 0;
        }
        if (!t->Check(t->m_reports.Report(BINDSTATUS_BEGINDOWNLOADDATA, 0, t->m_expected)))
            return 0;
        return bytes;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        if (!t->m_bodyStarted) {
            // A 3xx without a usable Location, or any other non-success body.
            long status = 0;
            curl_easy_getinfo(t->m_easy, CURLINFO_RESPONSE_CODE, &status);
            t->Check(HResultFromHttpStatus(status));
            return 0;
        }
        if (t->OverLimit(t->m_file.Size() + bytes)) {
            t->Check(E_FILE_TOO_LARGE);
            return 0;
        }
        if (!t->Check(t->m_file.Write(data, bytes)))
            return 0;
        if (t->m_hash)
            t->m_hash->Add(data, bytes);
        if (!t->Check(t->m_reports.Report(BINDSTATUS_DOWNLOADINGDATA, t->m_file.Size(), t->m_expected)))
            return 0;
        return bytes;
    }

    // A Location line of a 3xx may lead only where the transfer may go.
    bool RedirectAllowed(std::string_view line) const
    {
        char* current = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &current);
        const std::string scheme = RedirectScheme(current, line);
        return scheme.empty() || scheme == "https" || (scheme == "http" && !m_secure);
    }

    // libcurl calls this at least once a second, even while nothing arrives.
    static int OnTick(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
    {
        auto* t = static_cast<Transfer*>(self);
        const bool keepsPace = t->m_pace.Keeps(static_cast<std::int64_t>(received));
        return t->Check(keepsPace ? S_OK : HResultFromCurl(CURLE_OPERATION_TIMEDOUT)) ? 0 : 1;
    }

    // A body bound for the temporary folder ends as soon as its declared or
    // received size passes the folder's limit.
    bool OverLimit(std::uint64_t size) const
    {
        const std::uint64_t limit = m_file.SizeLimit();
        return limit != 0 && size > limit;
    }

    // Records the first failure cause; false when the transfer must stop.
    bool Check(HRESULT hr)
    {
        if (SUCCEEDED(hr) && AbortRequested())
            hr = E_ABORT;
        if (FAILED(hr) && SUCCEEDED(m_cause))
            m_cause = hr;
        return SUCCEEDED(m_cause);
    }

    CURL* m_easy;
    PartialFile m_file;
    ProgressReports m_reports;
    HRESULT m_cause = S_OK;
    PaceWindow m_pace{0, 0};
    bool m_secure = false;
    bool m_bodyStarted = false;
    std::uint64_t m_expected = 0;
    std::optional<SHA256_DIGEST> m_expectedSha256;
    std::unique_ptr<BodyDigest> m_hash;
};

// The digest the callback's IExpectedDigest asks for; none when the callback
// offers no such service or expects nothing of this transfer.
std::optional<SHA256_DIGEST> ExpectedSha256(IBindStatusCallback* callback)
{
    if (!callback)
        return std::nullopt;
    void* service = nullptr;
    if (FAILED(callback->QueryInterface(IID_IExpectedDigest, &service)) || !service)
        return std::nullopt;
    auto* expected = static_cast<IExpectedDigest*>(service);
    SHA256_DIGEST digest{};
    const HRESULT hr = expected->GetExpectedSha256(digest.data());
    expected->Release();
    if (hr != S_OK)
        return std::nullopt;
    return digest;
}

} // namespace

} // namespace urlmon

HRESULT URLDownloadToFileW(IUnknown* pCaller, LPCWSTR szURL, LPCWSTR szFileName, DWORD /*dwReserved*/,
                           IBindStatusCallback* lpfnCB)
{
    using namespace urlmon;
    // Windows binds to the caller object; here there is nothing to bind to.
    t_lastResponse = {};
    if (pCaller || !szURL || !*szURL || !szFileName || !*szFileName)
        return E_INVALIDARG;
    if (AbortRequested())
        return E_ABORT;

    std::unique_ptr<CURLU, UrlDeleter> address;
    bool secure = false;
    HRESULT hr = ParseAddress(CString(szURL).ToUtf8(), address, &secure);
    if (FAILED(hr))
        return hr;
    if (!SharedCache())
        return E_OUTOFMEMORY;
    const CallerEasyHandle easy;
    if (!easy.Get())
        return E_OUTOFMEMORY;

    Transfer transfer(easy.Get(), lpfnCB, szURL);
    if (const auto digest = ExpectedSha256(lpfnCB)) {
        hr = transfer.ExpectSha256(*digest);
        if (FAILED(hr))
            return hr;
    }
    // The target is checked before any traffic.
    hr = transfer.File().Create(ToNativePath(szFileName));
    if (FAILED(hr))
        return hr;
    return transfer.Run(address.get(), secure);
}

DWORD UrlmonGetLastStatusCode(LPWSTR szReason, DWORD cchReason)
{
    const urlmon::LastResponse& last = urlmon::t_lastResponse;
    const bool bPhraseIsFinal = last.lineCode == std::to_string(last.status);
    if (szReason && cchReason > 0) {
        const std::size_t length = bPhraseIsFinal ? std::min<std::size_t>(last.reason.size(), cchReason - 1) : 0;
        std::copy_n(last.reason.begin(), length, szReason);
        if (length > 0 && length < last.reason.size())
            szReason[length - 1] = urlmon::kCutMark;
        szReason[length] = 0;
    }
    return static_cast<DWORD>(last.status);
}
