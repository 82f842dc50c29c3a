// The digest a manifest's sha256: field carries, of bytes in memory.
#pragma once

#include "Sha256.h"

#include <string>

inline std::string Hex(const std::string& bytes)
{
    CSha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return FormatSha256Hex(hash.Final()).ToUtf8();
}
