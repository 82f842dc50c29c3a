/*
 * Checks a site by following the client's path through it and reports what would go wrong for a
 * user. Run reads the catalogue first, which collects the products and fetches their manifests,
 * then tests the pictures, then goes through each fetched manifest entry by entry, down to the
 * local path and the remote file. Findings go to m_report, mostly through Fail, which makes them
 * errors or warnings by m_bUserFails and m_strWhyNoFailure. Those two are shared state: each stage
 * sets them before it calls the checks below it. Results for pictures, manifests and remote files
 * are remembered, so a name used twice is fetched once.
 */
#include "CSiteChecker.h"

#include "CFolderSite.h"
#include "CatalogText.h"
#include "FileDigest.h"
#include "FileLimits.h"
#include "GdiObjects.h"
#include "LoadImage.h"
#include "LoadProductList.h"
#include "ManifestLine.h"
#include "SafePath.h"
#include "SiteText.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

// Three characters rather than U+FEFF, because a line holds each of the mark's three bytes as a
// character of its own.
constexpr std::u16string_view kByteOrderMark = u"\u00EF\u00BB\u00BF";

// A local path longer than this is written, but leaves fewer than a thousand
// bytes for the user's folder before the 4096 that most programs take in a
// path: home folders are short, deep project folders are not.
constexpr std::size_t kLongLocalPathBytes = 3000;

CString Q(const CString& strText) { return CString::FromUtf8(Quoted(strText)); }

CString Number(long long n)
{
    // The value is narrowed to int to suit %d, so this is for counts and lengths below 2^31.
    CString strNumber;
    strNumber.Format(u"%d", static_cast<int>(n));
    return strNumber;
}

bool StartsWithByteOrderMark(const CString& strLine) { return strLine.Str().substr(0, 3) == kByteOrderMark; }

// The family written another way: other letter case, blanks or a carriage
// return around it.
bool LooksLikeFamily(const CString& strField)
{
    // Asked only after the exact comparison has failed, so a match here means that nothing but
    // ASCII letter case or the blanks around the field differ. Blanks inside the field still count
    // as a difference.
    std::u16string_view field = strField.Str();
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    while (!field.empty() && blank(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && blank(field.back()))
        field.remove_suffix(1);
    const std::u16string_view family = kProductFamily;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return field.size() == family.size() &&
           std::equal(field.begin(), field.end(), family.begin(), [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
}

// The client keeps pictures and manifests straight in its temporary folder,
// under the name the catalogue gives.
bool NamesAFolder(const CString& strName) { return strName.Find(u'/') >= 0 || strName.Find(u'\\') >= 0; }

CString WhatTheFileIs(const std::string& strPath)
{
    // The zeros stand in for bytes a short or unreadable file does not have, so such a file
    // matches no signature and gets the last answer. This is asked after LoadImageW has refused
    // the file, which is why even a "BM" start is described as a bitmap that cannot be shown.
    char head[8] = {};
    std::ifstream(strPath, std::ios::binary).read(head, sizeof head);
    const std::string_view bytes(head, sizeof head);
    if (bytes.substr(0, 4) == "\x89PNG")
        return u"is a PNG file: the client shows only Windows bitmaps (BMP)";
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF")
        return u"is a JPEG file: the client shows only Windows bitmaps (BMP)";
    if (bytes.substr(0, 4) == "GIF8")
        return u"is a GIF file: the client shows only Windows bitmaps (BMP)";
    if (bytes.substr(0, 2) == "BM")
        return u"is a bitmap the client cannot show: cut short, of a kind it does not decode, or beyond its limits";
    return u"is not a Windows bitmap (BMP), the only pictures the client shows";
}

CString WhyLocalPathIsRefused(LocalPathFault fault)
{
    switch (fault) {
    case LocalPathFault::HoldsNul:
        return u"holds a NUL character: the client refuses it";
    case LocalPathFault::Absolute:
        return u"is absolute: the client refuses it";
    case LocalPathFault::Drive:
        return u"names a drive: the client refuses it";
    case LocalPathFault::ClimbsOut:
        return u"climbs out of the user's folder: the client refuses it";
    case LocalPathFault::NamesNoFile:
        return u"names a folder, not a file (it is empty or ends with a separator once '.' and '..' are "
               u"resolved): the client refuses it";
    case LocalPathFault::None:
        break;
    }
    return CString();
}

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::u16string Slashed(std::u16string_view path)
{
    // Gives the folder and file records one spelling for their keys: "a\b" and "a/b" both become
    // "a/b" and so are found as the same place.
    std::u16string out(path);
    std::replace(out.begin(), out.end(), u'\\', u'/');
    return out;
}

std::u16string ParentOf(const std::u16string& slashed)
{
    // "a/b/c" gives "a/b"; a path of one level, such as "a", gives the empty string, which stands
    // for the user's folder itself.
    const std::size_t slash = slashed.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : slashed.substr(0, slash);
}

} // namespace

BOOL CSiteChecker::Run(CString& strUnreachable)
{
    if (!CheckCatalog(strUnreachable))
        return FALSE;
    // The pointer stays good through the loop because products are added only while the catalogue
    // is read, which is over by now.
    const CProductLine* pFirst = m_products.empty() ? nullptr : &m_products.front();
    for (const auto& [strName, strPath] : m_manifests) {
        // Both downloads take the first product, whichever manifest.
        m_bUserFails = pFirst && (strName == pFirst->m_strCDManifest || strName == pFirst->m_strProductManifest);
        m_strWhyNoFailure = u"downloads take only the first product";
        // An empty path marks a manifest that FetchManifest could not get; its fault is already in
        // the report.
        if (!strPath.empty())
            CheckManifest(strName, strPath);
    }
    return TRUE;
}

void CSiteChecker::Fail(const CString& strFile, int nLine, const CString& strText)
{
    // The same fault is an error where it stops a user and a warning where it does not, with the
    // reason it does no harm added. Callers therefore have to set both members for the product at
    // hand first, or the finding is graded by the previous one's.
    if (m_bUserFails)
        m_report.Error(strFile, nLine, strText);
    else
        m_report.Warning(strFile, nLine, strText + u"; " + m_strWhyNoFailure);
}

BOOL CSiteChecker::ReportUnready(const CSiteFile& file, const CString& strFile, int nLine, const CString& strWhat)
{
    // TRUE is returned for Ready alone; every other result is reported here, so a caller only has
    // to stop on FALSE and must not report again.
    switch (file.m_result) {
    case CSiteFile::Result::Ready:
        return TRUE;
    case CSiteFile::Result::Missing:
        Fail(strFile, nLine, strWhat + u" is missing");
        break;
    case CSiteFile::Result::NotAFile:
        Fail(strFile, nLine,
             strWhat + u" is a folder, not a file: a server refuses it or sends the folder's listing in its place");
        break;
    case CSiteFile::Result::TooLarge:
        // The shift by 20 divides by 1,048,576 and drops the remainder: 3,145,728 bytes would show
        // as 3 MiB.
        Fail(strFile, nLine,
                       strWhat + u" is larger than the client takes into its temporary folder (" +
                           Number(static_cast<long long>(kMaxTempFileBytes >> 20)) + u" MiB)");
        break;
    case CSiteFile::Result::Failed:
    case CSiteFile::Result::Unreachable:
        Fail(strFile, nLine, strWhat + u" cannot be fetched: " + file.m_strReason);
        break;
    }
    return FALSE;
}

BOOL CSiteChecker::CheckCatalog(CString& strUnreachable)
{
    const CString strCatalog = kCatalogFileName;
    const CSiteFile catalog = m_files.FetchSmall(strCatalog);
    // Only an unreachable server at this first fetch ends the run, and nothing is reported for it:
    // the reason goes back to the caller. Should the server vanish later, each file concerned is
    // reported as one that cannot be fetched.
    if (catalog.m_result == CSiteFile::Result::Unreachable) {
        strUnreachable = catalog.m_strReason;
        return FALSE;
    }
    // TRUE even though the catalogue is unusable: the fault is in the report, and Run goes on with
    // no products and no manifests to check.
    if (!ReportUnready(catalog, strCatalog, 0, u"the catalogue"))
        return TRUE;

    try {
        CDataLineReader reader(CString::FromUtf8(catalog.m_strPath));
        CString strLine;
        while (reader.ReadDataLine(strLine))
            CheckCatalogLine(strLine, reader.GetLineNumber());
    } catch (const CFileException&) {
        // Lines read before the failure keep their effect: Run still checks the manifests they
        // named, while the pictures and the note on the chosen product are skipped.
        m_report.Error(strCatalog, 0, u"the catalogue cannot be read");
        return TRUE;
    }

    // Has to wait for the last line of the catalogue, since the grading of a picture depends on
    // which product comes last.
    CheckPictures();
    if (m_products.empty()) {
        m_report.Error(strCatalog, 0,
                       u"no product of the family " + Q(kProductFamily) + u": users are told no product is available");
        return TRUE;
    }
    CString strNote = u"downloads take this product, the first of the family";
    if (m_products.size() > 1)
        strNote += u" (" + Number(static_cast<long long>(m_products.size())) +
                   u" products; the others only show their pictures, the last one's staying on screen)";
    m_report.Note(strCatalog, m_products.front().m_nLine, strNote);
    return TRUE;
}

void CSiteChecker::CheckCatalogLine(const CString& strLine, int nLine)
{
    const CString strCatalog = kCatalogFileName;
    if (nLine == 1 && StartsWithByteOrderMark(strLine)) {
        const CString strRest = strLine.Mid(3);
        // The mark stays in front of the family for the client, so the line never counts as a
        // product and the next matching line becomes the first. The rest is examined without the
        // mark only to tell a hidden product, which is lost, from a comment or a foreign line,
        // where less is at stake.
        if (!IsCommentLine(strRest) && GetField(strRest, 0) == kProductFamily)
            Fail(strCatalog, nLine,
                           u"a UTF-8 byte-order mark hides this product: the client reads it as three characters "
                           u"before the family; save the file without it");
        else
            m_report.Warning(strCatalog, nLine,
                             u"a UTF-8 byte-order mark starts the file: the client reads it as three characters "
                             u"of the first line; save the file without it");
        return;
    }
    const CString strFamily = GetField(strLine, 0);
    if (strFamily != kProductFamily) {
        if (LooksLikeFamily(strFamily))
            m_report.Warning(strCatalog, nLine,
                             Q(strFamily) + u" is not the family " + Q(kProductFamily) +
                                 u" (letter case or blanks differ): the client ignores this line");
        return;
    }

    // Only the first product is ever downloaded.
    m_bUserFails = m_products.empty();
    m_strWhyNoFailure = u"downloads take only the first product";
    CProductLine product;
    product.m_nLine = nLine;
    product.m_strPicture = GetField(strLine, 1);
    product.m_strCDManifest = GetField(strLine, 2);
    product.m_strProductManifest = GetField(strLine, 3);
    // Comes after m_bUserFails was set from m_products.empty(); the other way round, the first
    // product would be graded as one that nobody downloads.
    m_products.push_back(product);
    const int nFields = CountFields(strLine);
    // A short line is still kept as a product and its names are still checked, so one line can
    // bring several findings.
    if (nFields < 4) {
        Fail(strCatalog, nLine,
                       Number(nFields) + (nFields == 1 ? u" field" : u" fields") +
                           u"; a product line has 4: family;picture;CD manifest;product manifest");
    }
    CheckManifestNames(product);
}

void CSiteChecker::CheckPictures()
{
    // The window shows every product's picture in turn; the last one stays on screen.
    for (const CProductLine& product : m_products) {
        // Compares names, not positions, because each picture is checked only once. With a.bmp,
        // b.bmp and a.bmp, the check happens at the first product, yet a fault in a.bmp is an
        // error, since the last product shows it too; one in b.bmp is a warning.
        m_bUserFails = product.m_strPicture == m_products.back().m_strPicture;
        m_strWhyNoFailure = u"the window shows it only until a later product's picture replaces it";
        CheckPicture(product);
    }
}

void CSiteChecker::CheckPicture(const CProductLine& product)
{
    const CString strCatalog = kCatalogFileName;
    const CString& strName = product.m_strPicture;
    // insert() yields false for a name seen before. The picture's fault is thus reported once, at
    // the first product that names it, and an empty name is treated the same way.
    if (!m_pictures.insert(std::u16string(strName.Str())).second)
        return;
    if (strName.IsEmpty()) {
        Fail(strCatalog, product.m_nLine, u"no picture is named");
        return;
    }
    const CString strWhat = u"picture " + Q(strName);
    if (NamesAFolder(strName)) {
        Fail(strCatalog, product.m_nLine,
                       strWhat + u" names a folder: the client keeps pictures straight in its temporary folder, "
                                 u"where no such folder exists, so it never shows");
        return;
    }
    const CSiteFile picture = m_files.FetchSmall(strName);
    if (!ReportUnready(picture, strCatalog, product.m_nLine, strWhat))
        return;
    // The file is really decoded rather than judged by its first bytes, so a cut short or
    // unsupported bitmap is found as well. The handle serves only as proof and is released at
    // once.
    const HANDLE hBitmap =
        LoadImageW(nullptr, CString::FromUtf8(picture.m_strPath), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (hBitmap) {
        DeleteObject(static_cast<HGDIOBJ>(hBitmap));
        return;
    }
    Fail(strCatalog, product.m_nLine, strWhat + u" " + WhatTheFileIs(picture.m_strPath));
}

void CSiteChecker::CheckManifestNames(const CProductLine& product)
{
    const CString strCatalog = kCatalogFileName;
    const int nLine = product.m_nLine;
    // Both downloads store their manifest under the CD manifest's name.
    if (product.m_strCDManifest.IsEmpty())
        Fail(strCatalog, nLine,
                       u"no CD manifest is named: both downloads fail, since the client stores either manifest "
                       u"under that name");
    else if (NamesAFolder(product.m_strCDManifest))
        Fail(strCatalog, nLine,
                       u"CD manifest " + Q(product.m_strCDManifest) +
                           u" names a folder: the client stores either manifest under this name straight in its "
                           u"temporary folder, so both downloads fail");
    else
        FetchManifest(product.m_strCDManifest, u"CD manifest", nLine);

    // No test for a folder in this name: the product manifest is stored under the CD manifest's
    // name, so its own name matters only for the address it is fetched from.
    if (product.m_strProductManifest.IsEmpty())
        Fail(strCatalog, nLine, u"no product manifest is named: \"Download Product\" fails");
    else
        FetchManifest(product.m_strProductManifest, u"product manifest", nLine);
}

void CSiteChecker::FetchManifest(const CString& strName, const CString& strWhich, int nLine)
{
    // A manifest named before, by this product or an earlier one, is neither fetched nor reported
    // again. The first product's manifests come first, so their faults are graded while
    // m_bUserFails still speaks for that product.
    const auto known = std::find_if(m_manifests.begin(), m_manifests.end(),
                                    [&](const auto& manifest) { return manifest.first == strName; });
    if (known != m_manifests.end())
        return;
    std::string strPath;
    if (!StaysInsideFolder(strName)) {
        Fail(kCatalogFileName, nLine,
                       strWhich + u" " + Q(strName) + u" climbs out of install/: the client refuses it");
    } else {
        const CSiteFile manifest = m_files.FetchSmall(strName);
        if (ReportUnready(manifest, kCatalogFileName, nLine, strWhich + u" " + Q(strName)))
            strPath = manifest.m_strPath;
    }
    // Recorded even when the fetch failed, with an empty path: that keeps a second mention from
    // repeating the finding and tells Run to leave the manifest out.
    m_manifests.emplace_back(strName, strPath);
}

void CSiteChecker::CheckManifest(const CString& strName, const std::string& strPath)
{
    // Starts afresh for each manifest, so local paths are compared only with those of the same
    // manifest, in the order of its lines. Two manifests may write the same file without a
    // finding.
    CLocalFolders folders;
    try {
        CDataLineReader reader(CString::FromUtf8(strPath));
        CString strLine;
        while (reader.ReadDataLine(strLine))
            CheckEntry(strName, reader.GetLineNumber(), strLine, folders);
    } catch (const CFileException&) {
        // The entries read before the failure have already been checked, and their findings stand.
        Fail(strName, 0, u"the manifest cannot be read");
    }
}

void CSiteChecker::CheckEntry(const CString& strManifest, int nLine, const CString& strLine, CLocalFolders& folders)
{
    CString strEntry = strLine;
    if (nLine == 1 && StartsWithByteOrderMark(strLine)) {
        // From here on the entry is judged without the mark, so that its other faults are still
        // found. A comment is the exception: with three characters before it the client no longer
        // sees a comment, and the check ends there.
        strEntry = strLine.Mid(3);
        if (IsCommentLine(strEntry)) {
            Fail(strManifest, nLine,
                           u"a UTF-8 byte-order mark turns this comment into an entry, which fails; save the file "
                           u"without it");
            return;
        }
        // A plain warning, not Fail: the mark spoils only the name shown, while the two paths
        // after it are read as they should be.
        m_report.Warning(strManifest, nLine,
                         u"a UTF-8 byte-order mark starts the file: the client shows this entry's name with three "
                         u"characters before it; save the file without it");
    }
    if (strEntry.IsEmpty()) {
        Fail(strManifest, nLine, u"a blank line: the client takes it as an entry without a file, which fails");
        return;
    }
    const int nFields = CountFields(strEntry);
    // Stops before the entry is parsed, as its paths could not be told apart reliably. More fields
    // than three are allowed, since a checksum may follow.
    if (nFields < kManifestFields) {
        Fail(strManifest, nLine,
                       Number(nFields) + (nFields == 1 ? u" field" : u" fields") +
                           u"; an entry has 3: name;remote path;local path");
        return;
    }
    // The unique_ptr takes over the item NewCDItem returns and frees it on every way out.
    const std::unique_ptr<CDItem> pItem(NewCDItem(strEntry));
    const std::u16string_view prefix = kSha256Prefix;
    // Looks for fields meant as a checksum but not accepted as one. Only the prefix is compared,
    // in lower case, so "SHA256:12ab" is noticed, while an unrelated extra field passes in
    // silence. Fields are numbered from 0 here and from 1 in the report.
    VisitFields(strEntry, kManifestFields, [&](int nField, std::u16string_view field) {
        std::u16string head(field.substr(0, prefix.size()));
        std::transform(head.begin(), head.end(), head.begin(),
                       [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
        if (head == prefix && !IsSha256Field(field))
            m_report.Warning(strManifest, nLine,
                             u"field " + Number(nField + 1) +
                                 u" is not \"sha256:\" and 64 hex digits: the client ignores it and does not check the "
                                 u"file");
        return true;
    });
    // The local path and the remote path are checked independently, so an entry with faults in
    // both gets both reported in one run.
    if (pItem->m_strLocalPath.IsEmpty())
        Fail(strManifest, nLine, u"no local path: the client has no file to write, which fails");
    else
        CheckLocalPath(strManifest, nLine, pItem->m_strLocalPath, folders);
    if (pItem->m_strRemotePath.IsEmpty())
        Fail(strManifest, nLine, u"no remote path: the client fails the file without asking for it");
    else
        CheckRemoteFile(strManifest, nLine, pItem->m_strRemotePath, pItem->m_strSha256);
}

void CSiteChecker::CheckLocalPath(const CString& strManifest, int nLine, const CString& strLocal,
                                  CLocalFolders& folders)
{
    CString strResolved;
    // All the checks below work on the resolved path, without "." and "..", so that two spellings
    // of one place are recognised; the messages quote the path as the manifest has it.
    const LocalPathFault fault = ResolveLocalFile(strLocal, strResolved);
    if (fault != LocalPathFault::None) {
        Fail(strManifest, nLine, u"local path " + Q(strLocal) + u" " + WhyLocalPathIsRefused(fault));
        return;
    }
    if (std::any_of(strResolved.Str().begin(), strResolved.Str().end(), IsControl))
        m_report.Warning(strManifest, nLine,
                         u"local path " + Q(strLocal) +
                             u" holds a control character: the user's file name holds it too, and few programs "
                             u"show it");
    // An entry refused for its length leaves before anything is recorded, so it neither makes
    // folders nor writes a file for later entries to meet.
    if (!CheckLocalLength(strManifest, nLine, strLocal, strResolved))
        return;

    // The folders the client makes: one for each level that a '\' ends; each
    // only where the level above it is a folder. A file of that name stops
    // the walk, and this entry's file then fails.
    const std::u16string path(strResolved.Str());
    // For "a\b\c.txt" the walk stops at the two '\' and looks at "a", then "a/b"; what follows the
    // last '\' is the file and is handled after the loop.
    for (std::size_t at = path.find(u'\\'); at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
        const std::u16string folder = Slashed(path.substr(0, at));
        if (const auto file = folders.m_written.find(folder); file != folders.m_written.end()) {
            Fail(strManifest, nLine,
                 u"local path " + Q(strLocal) + u" needs a folder " + Q(CString(folder)) + u", but line " +
                     Number(file->second) + u" writes a file of that name: the client cannot make the folder");
            return;
        }
        // For "x/y\z.txt" the only '\' ends "x/y", which is made only if "x" already exists as a
        // folder. emplace leaves a folder that is already known with the line that first made it,
        // and that line is the one later messages name.
        if (folders.m_made.count(ParentOf(folder)))
            folders.m_made.emplace(folder, nLine);
    }
    const std::u16string file = Slashed(path);
    // The reverse of the clash found in the walk: after an entry "a\b.txt", a later entry "a"
    // would have to write a file where the folder is.
    if (const auto folder = folders.m_made.find(file); folder != folders.m_made.end()) {
        Fail(strManifest, nLine,
             u"local path " + Q(strLocal) + u" is a folder that line " + Number(folder->second) +
                 u" makes: the client cannot write a file in its place");
        return;
    }
    // Without a '/' the walk has dealt with each level, so the parent needs no further test. With
    // one, as in "docs/a.txt", the parent "docs" exists only if an earlier entry, such as
    // "docs\b.txt", had it made.
    if (path.find(u'/') != std::u16string::npos) {
        const std::u16string parent = ParentOf(file);
        if (!folders.m_made.count(parent)) {
            Fail(strManifest, nLine,
                 u"'/' in local path " + Q(strLocal) +
                     u" where a folder is meant: the client makes folders only at '\\', so " + Q(CString(parent)) +
                     u" is no folder and the file fails");
            return;
        }
        m_report.Warning(strManifest, nLine,
                         u"'/' in local path " + Q(strLocal) +
                             u": the client makes folders only at '\\'; this works only because an earlier entry "
                             u"made " +
                             Q(CString(parent)));
    }
    // Reached only by entries whose file can be written, so failed ones never count as writers.
    // For a path already taken, emplace keeps the first entry, and the message names the line that
    // wrote it first.
    const auto [written, bNew] = folders.m_written.emplace(file, nLine);
    if (!bNew)
        m_report.Warning(strManifest, nLine,
                         u"local path " + Q(strLocal) + u" is also written by line " + Number(written->second) +
                             u": the later file replaces the earlier");
}

BOOL CSiteChecker::CheckLocalLength(const CString& strManifest, int nLine, const CString& strLocal,
                                    const CString& strResolved)
{
    // Lengths in the bytes the client's file names take: UTF-8.
    const std::string path = strResolved.ToUtf8();
    std::size_t start = 0;
    while (start < path.size()) {
        // Both separators end a level here, as file systems see it, even though the client makes
        // folders only at '\'. Bytes are counted, not characters: a name of 130 'é' takes 260.
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start > kMaxNameBytes) {
            Fail(strManifest, nLine,
                 u"local path " + Q(strLocal) + u" has a level of " + Number(static_cast<long long>(end - start)) +
                     u" bytes in UTF-8: file systems take names of " + Number(kMaxNameBytes) + u" bytes at most");
            return FALSE;
        }
        start = end + 1;
    }
    const std::size_t folder = path.find_last_of("\\/");
    // The position of the last separator is also the byte length of the folders before it: 2 for
    // "ab\c". A length equal to the limit is already too long, because the path has to be shorter
    // than it.
    if (folder != std::string::npos && folder >= kMaxPathBytes) {
        Fail(strManifest, nLine,
             u"local path " + Q(strLocal) + u" has folders of " + Number(static_cast<long long>(folder)) +
                 u" bytes in UTF-8: the client opens a file's folder by a path of fewer than " +
                 Number(kMaxPathBytes) + u" bytes");
        return FALSE;
    }
    // Only a warning, since the length of the user's folder, which comes in front, is not known
    // here.
    if (path.size() > kLongLocalPathBytes)
        m_report.Warning(strManifest, nLine,
                         u"local path " + Q(strLocal) + u" is " + Number(static_cast<long long>(path.size())) +
                             u" bytes long in UTF-8: with the user's folder before it, it may pass the " +
                             Number(kMaxPathBytes) + u" bytes that most programs take in a path");
    return TRUE;
}

void CSiteChecker::CheckRemoteFile(const CString& strManifest, int nLine, const CString& strRemote,
                                   const CString& strSha256)
{
    const CString strWhat = u"remote file " + Q(strRemote);
    // As the client judges it: by the address's '/' levels only.
    if (!StaysBelowBase(strRemote)) {
        Fail(strManifest, nLine, strWhat + u" climbs out of install/: the client refuses it");
        return;
    }
    const std::string served = ServedPath(strRemote);
    // Found from the name alone, without asking the site: "files/?v=1" is served as "files/", and
    // "docs/.." as the empty path, so neither can be a file.
    if (served.empty() || served.back() == '/') {
        Fail(strManifest, nLine,
             strWhat + u" names a folder (its address ends with '/'): a server refuses it or sends the folder's "
                       u"listing in its place, never a file");
        return;
    }
    // Keyed by the name as written. A file that many entries share is fetched and hashed once,
    // while each entry still gets its own finding below.
    auto [known, bNew] = m_remoteFiles.try_emplace(std::u16string(strRemote.Str()));
    CRemoteFile& remote = known->second;
    if (bNew) {
        const CSiteFile file = m_files.FetchFile(strRemote);
        remote.m_result = file.m_result;
        remote.m_strReason = file.m_strReason;
        if (file.m_result == CSiteFile::Result::Ready) {
            CString strError;
            // The hash is taken right after the fetch because the next FetchFile may remove this
            // file; only the digest and the result are kept for later entries. A file that cannot
            // be hashed is treated as one that could not be fetched.
            remote.m_bHashed = HashFile(file.m_strPath, remote.m_digest, strError);
            if (!remote.m_bHashed) {
                remote.m_result = CSiteFile::Result::Failed;
                remote.m_strReason = strError;
            }
        }
    }
    // Rebuilt from the remembered result, so that a missing file is reported at each line that
    // names it, not just at the first. No path is set, as the file may be gone by then.
    CSiteFile shown;
    shown.m_result = remote.m_result;
    shown.m_strReason = remote.m_strReason;
    // Past this point the result is Ready, which means that the digest has been computed; without
    // a checksum in the entry there is nothing to compare it with.
    if (!ReportUnready(shown, strManifest, nLine, strWhat) || strSha256.IsEmpty())
        return;
    SHA256_DIGEST expected;
    if (ParseSha256Hex(strSha256.Str(), expected) && expected != remote.m_digest)
        Fail(strManifest, nLine,
                       strWhat + u" does not match its sha256 field (the file's is " +
                           FormatSha256Hex(remote.m_digest) + u"): the client refuses it");
}
