// Loading a picture from a file: Windows bitmap files ("BM") only, at their
// own size or stretched to cx x cy. Anything else, a truncated file, or
// dimensions beyond the layer's limits gives null; hostile bytes never cost
// more memory than the limits allow.
#pragma once

#include "WinTypes.h"

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;

inline constexpr UINT LR_LOADFROMFILE = 0x0010;
inline constexpr UINT LR_CREATEDIBSECTION = 0x2000;

// Windows also loads resources of hInst; here only files (LR_LOADFROMFILE)
// exist, so hInst is ignored. The name goes through ToNativePath.
// The result is an HBITMAP (free it with DeleteObject) or null.
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
