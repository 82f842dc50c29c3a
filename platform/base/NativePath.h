// The one place where a path composed in the application's Windows style
// becomes a file-system path: both '\' and '/' separate, the result is UTF-8.
#pragma once

#include "CString.h"

#include <string>

std::string ToNativePath(const CString& path);
std::string ToNativePath(const WCHAR* path);
