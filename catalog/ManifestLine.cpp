#include "ManifestLine.h"

#include "CatalogText.h"
#include "Sha256.h"

#include <memory>
#include <string_view>

namespace {

const std::u16string_view kPrefix = kSha256Prefix;

CString FindSha256(const CString& strLine)
{
    const int nFields = CountFields(strLine);
    for (int nField = kManifestFields; nField < nFields; ++nField) {
        const CString strField = GetField(strLine, nField);
        if (IsSha256Field(strField))
            return CString(strField.Str().substr(kPrefix.size()));
    }
    return CString();
}

} // namespace

bool IsSha256Field(const CString& strField)
{
    const std::u16string_view field = strField.Str();
    SHA256_DIGEST digest;
    return field.substr(0, kPrefix.size()) == kPrefix && ParseSha256Hex(field.substr(kPrefix.size()), digest);
}

CDItem* NewCDItem(const CString& strLine)
{
    auto pItem = std::make_unique<CDItem>(GetField(strLine, 0), GetField(strLine, 1), GetField(strLine, 2));
    pItem->m_strSha256 = FindSha256(strLine);
    return pItem.release();
}
