// The one place where a path composed in the application's Windows style
// becomes a file-system path: both '\' and '/' separate, the result is UTF-8.
#pragma once

#include "CString.h"

#include <string>

std::string ToNativePath(const CString& path);
std::string ToNativePath(const WCHAR* path);

// The same path as text for a person: the file the system was asked for,
// written with its separator. Which levels the application took for folders
// to make ('\') is no longer visible in it.
CString ToDisplayPath(const CString& path);
