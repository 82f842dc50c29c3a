/*
 * Turns one manifest line into a newly allocated CDItem that the caller owns, filling its digest
 * from the first later field that passes IsSha256Field, or leaving it empty.
 */
#include "ManifestLine.h"

#include "CatalogText.h"
#include "Sha256.h"

#include <memory>
#include <string_view>

namespace {

const std::u16string_view kPrefix = kSha256Prefix;

CString FindSha256(const CString& strLine)
{
    CString strDigest;
    // Returning true moves on to the next field, false ends the visit, so a second digest never
    // replaces the first.
    VisitFields(strLine, kManifestFields, [&](int, std::u16string_view field) {
        if (!IsSha256Field(field))
            return true;
        strDigest = CString(field.substr(kPrefix.size()));
        return false;
    });
    return strDigest;
}

} // namespace

bool IsSha256Field(std::u16string_view field)
{
    SHA256_DIGEST digest;
    return field.substr(0, kPrefix.size()) == kPrefix && ParseSha256Hex(field.substr(kPrefix.size()), digest);
}

CDItem* NewCDItem(const CString& strLine)
{
    auto pItem = std::make_unique<CDItem>(GetField(strLine, 0), GetField(strLine, 1), GetField(strLine, 2));
    pItem->m_strSha256 = FindSha256(strLine);
    return pItem.release();
}
