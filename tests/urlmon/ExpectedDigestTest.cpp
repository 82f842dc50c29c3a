// A callback that offers IExpectedDigest: the body must hash to it, or the
// transfer fails before the file takes its name, over an old target or not,
// whichever way the partial file is written.
#include "DownloadFixture.h"
#include "Sha256.h"
#include "UrlMonTesting.h"

#include <algorithm>

namespace expected_digest {

// Written to the target before the transfer; reading it back after a refusal shows that the old
// file was not touched.
const std::string kOld = "old contents of the target\n";

// Hashes the body in a single Update, so the rows with a large body also check that hashing it as
// it arrives gives the same digest.
SHA256_DIGEST DigestOf(const std::string& bytes)
{
    CSha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Final();
}

// Offers the digest service, answering as told; counts what it is asked.
class CDigestCallback : public IBindStatusCallback, public IExpectedDigest {
public:
    // NoDigest offers the interface but answers S_FALSE when asked. NoService refuses the
    // interface in QueryInterface, so GetExpectedSha256 is not reached at all.
    enum class Answer { Digest, NoDigest, NoService };

    CDigestCallback(Answer answer, SHA256_DIGEST digest) : m_answer(answer), m_digest(digest) {}
    virtual ~CDigestCallback() = default;

    // Each interface is a base of its own with its own pointer value, so the cast must match the
    // interface asked for. IUnknown is reached through IBindStatusCallback, because with two bases
    // a direct cast would be ambiguous, and COM wants the same IUnknown pointer every time.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IExpectedDigest && m_answer != Answer::NoService)
            *ppv = static_cast<IExpectedDigest*>(this);
        else if (riid == IID_IUnknown || riid == IID_IBindStatusCallback)
            *ppv = static_cast<IBindStatusCallback*>(this);
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // The counts are constant because the callback lives on the test's stack: Release must not
    // delete it, and it has to outlive the transfer.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnStartBinding(DWORD, IBinding*) override { return S_OK; }
    HRESULT GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT OnLowResource(DWORD) override { return S_OK; }
    HRESULT OnProgress(ULONG, ULONG, ULONG statusCode, LPCWSTR) override
    {
        // Accumulated, so that a later report of another status cannot clear it.
        m_ended |= statusCode == BINDSTATUS_ENDDOWNLOADDATA;
        return S_OK;
    }
    HRESULT OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
    HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
    HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
    HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

    HRESULT GetExpectedSha256(BYTE digest[32]) override
    {
        // Counted before the answer is chosen, so a call that ends in S_FALSE counts as well.
        ++m_asked;
        if (m_answer != Answer::Digest)
            return S_FALSE;
        std::copy(m_digest.begin(), m_digest.end(), digest);
        return S_OK;
    }

    int m_asked = 0;
    bool m_ended = false;

private:
    Answer m_answer;
    SHA256_DIGEST m_digest;
};

struct DigestRow {
    const char* name;
    std::size_t size;
    CDigestCallback::Answer answer;
    // Where the expected digest's body differs from the served one; npos: nowhere.
    std::size_t changedByte;
    bool targetExists;
};

void PrintTo(const DigestRow& row, std::ostream* out) { *out << row.name; }

// npos can stand for "no byte" because no body is long enough to have that index.
constexpr std::size_t kSame = std::string::npos;
// 3,145,745 bytes. The 17 beyond 3 MiB leave a short last piece for a power-of-two buffer of 32
// bytes to 1 MiB.
constexpr std::size_t kBig = 3 * 1024 * 1024 + 17;

// The last two rows carry a changed byte as well, but no digest reaches the transfer there, so the
// difference must have no effect.
const DigestRow kRows[] = {
    {"Matching", 5000, CDigestCallback::Answer::Digest, kSame, false},
    {"MatchingOverAnOldFile", 5000, CDigestCallback::Answer::Digest, kSame, true},
    {"MatchingEmptyBody", 0, CDigestCallback::Answer::Digest, kSame, false},
    {"MatchingBodyOfManyPieces", kBig, CDigestCallback::Answer::Digest, kSame, false},
    {"FirstByteChanged", 5000, CDigestCallback::Answer::Digest, 0, false},
    {"OneByteChangedOverAnOldFile", 5000, CDigestCallback::Answer::Digest, 2500, true},
    {"LastByteOfManyPiecesChanged", kBig, CDigestCallback::Answer::Digest, kBig - 1, true},
    {"NoDigestExpected", 5000, CDigestCallback::Answer::NoDigest, 10, true},
    {"NoDigestService", 5000, CDigestCallback::Answer::NoService, 10, false},
};

enum class Way { Unnamed, Named };

class ExpectedDigestTest : public DownloadFixture, public ::testing::WithParamInterface<std::tuple<Way, DigestRow>> {
protected:
    // The switch outlives the test object, so the destructor sets it back. GetParam() can already
    // be used in the constructor, which runs before SetUp.
    ExpectedDigestTest() { UseNamedPartialFilesForTesting(std::get<0>(GetParam()) == Way::Named); }
    ~ExpectedDigestTest() override { UseNamedPartialFilesForTesting(false); }
};

TEST_P(ExpectedDigestTest, OnlyABodyOfTheExpectedDigestTakesTheName)
{
    const DigestRow& row = std::get<1>(GetParam());
    const std::string body = TestHttpServer::GeneratedBytes(0, row.size);
    std::string expectedBody = body;
    // One bit of the expected body is flipped, not of the served one, so the transfer itself is
    // faultless and the digest alone can give the difference away. kSame must not be used as an
    // index, hence the check.
    if (row.changedByte != kSame)
        expectedBody[row.changedByte] ^= 0x01;
    m_server.AddFile("/file", body);
    if (row.targetExists)
        WriteFile(Target(), kOld);

    CDigestCallback callback(row.answer, DigestOf(expectedBody));
    const HRESULT hr = WithWatchdog([&] { return Download(m_server.BaseUrl() + "/file", Target(), &callback); });

    // OneByteChangedOverAnOldFile is verified and a mismatch: TRUST_E_BAD_DIGEST, no end report,
    // and kOld still in place. NoDigestExpected has a changed byte too, but verified is false, so
    // it ends with S_OK and the new body.
    const bool verified = row.answer == CDigestCallback::Answer::Digest;
    const bool mismatch = verified && row.changedByte != kSame;
    EXPECT_EQ(hr, mismatch ? TRUST_E_BAD_DIGEST : S_OK);
    // Asked once, however many pieces the body comes in.
    EXPECT_EQ(callback.m_asked, row.answer == CDigestCallback::Answer::NoService ? 0 : 1);
    EXPECT_EQ(callback.m_ended, !mismatch) << "a refused body does not report its end";
    const bool present = !mismatch || row.targetExists;
    // The listing includes hidden names, so a partial file left beside the target would fail the
    // comparison.
    EXPECT_EQ(FolderEntries(), present ? std::set<std::string>{"file.bin"} : std::set<std::string>{})
        << "nothing but the target, old or new";
    if (present)
        EXPECT_TRUE(ReadFile(Target()) == (mismatch ? kOld : body)) << "target holds the wrong bytes";
}

INSTANTIATE_TEST_SUITE_P(Ways, ExpectedDigestTest,
                         ::testing::Combine(::testing::Values(Way::Unnamed, Way::Named), ::testing::ValuesIn(kRows)),
                         [](const auto& info) {
                             // Both ways run the same rows, and the prefix keeps the test names
                             // distinct, as in Named_Matching and Unnamed_Matching.
                             return std::string(std::get<0>(info.param) == Way::Named ? "Named_" : "Unnamed_") +
                                    std::get<1>(info.param).name;
                         });

} // namespace expected_digest
