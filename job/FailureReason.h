// Why a file of the job failed, in a few words, for the line the window-less
// mode adds after the window's texts, as command-line clients say why. The
// window's texts never change for it.
#pragma once

#include "CString.h"
#include "DownloadFile.h"
#include "SafePath.h"

// The cause a transfer's result names; for an error status, the server's
// code with its reason phrase, or the standard phrase when it sent none.
CString DescribeTransferFailure(HRESULT hr, const DownloadResponse& response);
// The same for the manifest, whose full disk may also be a manifest past the
// limits every manifest has.
CString DescribeManifestFailure(HRESULT hr, const DownloadResponse& response);

// Why a manifest's local path is refused before anything is written.
CString DescribeLocalPathFault(LocalPathFault fault);
inline constexpr const WCHAR* kRemoteNameRefused = u"the remote name climbs above the server's base path";
inline constexpr const WCHAR* kFlushFailed = u"the files could not be brought to disk (a full or failing disk)";
