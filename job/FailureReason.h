// Why a file of the job failed, in a few words, for the line the window-less
// mode adds after the window's texts, as command-line clients say why. The
// window's texts never change for it.
#pragma once

#include "CRecordBudget.h"
#include "CString.h"
#include "DownloadFile.h"
#include "SafePath.h"

// The cause a transfer's result names; for an error status, the server's
// code with its reason phrase, or the standard phrase when it sent none.
CString DescribeTransferFailure(HRESULT hr, const DownloadResponse& response);
// The same for the manifest, or the limit LoadProductCD found it past.
CString DescribeManifestFailure(HRESULT hr, const DownloadResponse& response, ListFault fault);
// Why the catalogue gave no product: its transfer's result, the limit
// LoadProductList found it past, or no line of the family.
CString DescribeCatalogFailure(HRESULT hr, const DownloadResponse& response, ListFault fault);
// Why the folders of a local path could not be made (CJobFolders' error),
// for a file that then failed for want of them; empty when the file's own
// reason says it better.
CString DescribeFolderFailure(DWORD dwError);

// Why a manifest's local path is refused before anything is written.
CString DescribeLocalPathFault(LocalPathFault fault);
inline constexpr const WCHAR* kRemoteNameRefused = u"the remote name climbs above the server's base path";
inline constexpr const WCHAR* kRemoteNameEmpty = u"the remote name is empty";
inline constexpr const WCHAR* kFileForFolder = u"a file stands where a folder should go";
inline constexpr const WCHAR* kFlushFailed = u"the files could not be brought to disk (a full or failing disk)";
