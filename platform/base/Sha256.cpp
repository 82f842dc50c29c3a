/*
 * Computes SHA-256 through an OpenSSL digest context and converts digests to and from hex text.
 * The constructor allocates and initialises the context, Update feeds it any number of times, and
 * Final ends its use.
 */
#include "Sha256.h"

#include "Exceptions.h"

#include <openssl/evp.h>

void CSha256::ContextDeleter::operator()(evp_md_ctx_st* pContext) const { EVP_MD_CTX_free(pContext); }

CSha256::CSha256() : m_context(EVP_MD_CTX_new())
{
    // If initialisation fails, m_context is already constructed and frees the context as the
    // exception leaves.
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw CMemoryException();
}

CSha256::~CSha256() = default;

void CSha256::Update(const void* pData, std::size_t nSize)
{
    // Cannot fail for an initialised SHA-256 context.
    EVP_DigestUpdate(m_context.get(), pData, nSize);
}

SHA256_DIGEST CSha256::Final()
{
    SHA256_DIGEST digest{};
    unsigned int nLength = 0;
    EVP_DigestFinal_ex(m_context.get(), digest.data(), &nLength);
    return digest;
}

namespace {

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

BOOL ParseSha256Hex(std::u16string_view hex, SHA256_DIGEST& digest)
{
    // With the length fixed here, both indexes in the loop stay inside the text.
    if (hex.size() != digest.size() * 2)
        return FALSE;
    // Parsed into a local first, so digest keeps its old value when a bad digit turns up halfway.
    SHA256_DIGEST parsed{};
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return FALSE;
        // "a7" gives 10 << 4 | 7, which is 0xA7.
        parsed[i] = static_cast<BYTE>(high << 4 | low);
    }
    digest = parsed;
    return TRUE;
}

CString FormatSha256Hex(const SHA256_DIGEST& digest)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text;
    text.reserve(digest.size() * 2);
    for (const BYTE b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return CString(text);
}
