// What one manifest line holds: fields 0 to 2 are the entry's name, remote
// path and local path; any later field may be "sha256:" and 64 hex digits,
// the digest the file must have. Later fields of any other form are ignored,
// so manifests written before digests existed read as they always did.
#pragma once

#include "CDItem.h"
#include "CString.h"

#include <string_view>

inline constexpr int kManifestFields = 3;
inline constexpr const WCHAR* kSha256Prefix = u"sha256:";

// A new entry for the line, its digest taken from the first digest field.
CDItem* NewCDItem(const CString& strLine);

// "sha256:" and exactly 64 hex digits, either case.
bool IsSha256Field(std::u16string_view field);
