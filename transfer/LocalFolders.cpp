#include "LocalFolders.h"

#include "FileApi.h"
#include "Handles.h"
#include "ShlObj.h"
#include "TempPath.h"

#include <vector>

CString GetTempFolder()
{
    char szTempPath[4096];
    const DWORD dwLength = GetTempPathA(sizeof(szTempPath), szTempPath);
    if (dwLength == 0 || dwLength >= sizeof(szTempPath)) {
        // No private folder to be had. An empty result would send every file
        // to the working directory; a folder below the null device takes
        // none, so each transfer fails the normal way.
        return CString(u"/dev/null/");
    }
    // The platform's 8-bit form is UTF-8.
    return CString::FromUtf8(szTempPath);
}

CString BrowseForFolder()
{
    WCHAR szDisplayName[MAX_PATH];
    BROWSEINFOW bi = {};
    bi.hwndOwner = nullptr;
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = szDisplayName;
    bi.lpszTitle = u"Please select a folder for storing received files :";
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    bi.lpfn = nullptr;
    bi.lParam = 0;

    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    if (pidl == nullptr)
        return CString();

    // Not SHGetPathFromIDListW, whose contract is a buffer of MAX_PATH (260
    // on Windows): the longest path a wide file call takes fits here, so no
    // folder the file calls can use is refused for its length.
    std::vector<WCHAR> path(kMaxLongPath);
    const BOOL bHavePath = SHGetPathFromIDListEx(pidl, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    CoTaskMemFree(pidl);
    if (!bHavePath)
        return CString();
    return CString(path.data());
}

CString MakeFolderAbsolute(const CString& strFolder)
{
    if (strFolder.IsEmpty())
        return CString();
    const DWORD dwNeeded = GetFullPathNameW(strFolder, 0, nullptr, nullptr);
    if (dwNeeded == 0)
        return CString();
    std::u16string buffer(dwNeeded, u'\0');
    const DWORD dwLength = GetFullPathNameW(strFolder, dwNeeded, buffer.data(), nullptr);
    if (dwLength == 0 || dwLength >= dwNeeded)
        return CString();
    buffer.resize(dwLength);
    return CString(buffer);
}

DWORD CreateDirectoryTree(CString strBase, CString strRelative)
{
    // One level after the other, outer first. A level that cannot be had ends
    // the walk, since nothing can be created below it: a hostile path of a
    // million levels then costs a few thousand calls at most, and no stack.
    CString strDirectory = strBase;
    int nStart = 0;
    while (strRelative.GetLength() - nStart >= 2) {
        // As in the rest of the path: a separator right at a level's start belongs to its name.
        const int nSeparator = strRelative.Find(u'\\', nStart + 1);
        if (nSeparator == -1)
            return ERROR_SUCCESS;
        strDirectory += u'\\';
        strDirectory += strRelative.Mid(nStart, nSeparator - nStart);
        // A folder that appeared between the look and the creation counts as created.
        if (GetFileAttributesW(strDirectory) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(strDirectory, nullptr)) {
            if (const DWORD dwError = GetLastError(); dwError != ERROR_ALREADY_EXISTS)
                return dwError;
        }
        nStart = nSeparator + 1;
    }
    return ERROR_SUCCESS;
}

namespace {

// Bounds the memory of a manifest that names a new folder for every file.
constexpr std::size_t kMaxKnownFolders = 65536;

} // namespace

CJobFolders::CJobFolders(CString strBase) : m_strBase(std::move(strBase)) {}

DWORD CJobFolders::CreateFor(const CString& strRelative)
{
    // The walk depends only on the path up to its last separator.
    const std::u16string_view path = strRelative.Str();
    const std::size_t last = path.rfind(u'\\');
    if (last == std::u16string_view::npos)
        return ERROR_SUCCESS;
    std::u16string folders(path.substr(0, last + 1));
    if (m_known.count(folders))
        return ERROR_SUCCESS;
    // Folders that could not be made are tried again for the next file.
    if (const DWORD dwError = CreateDirectoryTree(m_strBase, strRelative); dwError != ERROR_SUCCESS)
        return dwError;
    if (m_known.size() >= kMaxKnownFolders)
        m_known.clear();
    m_known.insert(std::move(folders));
    return ERROR_SUCCESS;
}
