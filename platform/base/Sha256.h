// SHA-256 of bytes that arrive piece by piece, and the digest's written
// form: 64 hex digits. One implementation (OpenSSL's EVP, the library
// libcurl already brings) for the download's check and the publisher's tool.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

using SHA256_DIGEST = std::array<BYTE, 32>;

struct evp_md_ctx_st;

class CSha256 {
public:
    // Throws CMemoryException when the library cannot set up a context.
    CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;
    ~CSha256();

    void Update(const void* pData, std::size_t nSize);
    // The digest of everything given so far; the object is then spent.
    SHA256_DIGEST Final();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* pContext) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
};

// Exactly 64 hex digits, either case; FALSE for anything else.
BOOL ParseSha256Hex(std::u16string_view hex, SHA256_DIGEST& digest);
// 64 lower-case hex digits.
CString FormatSha256Hex(const SHA256_DIGEST& digest);
