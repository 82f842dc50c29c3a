// The window table: which HWNDs exist, which thread owns each (its creator,
// whose queue receives what is sent or posted to it), its window procedure,
// and whether it takes Unicode messages. The windowing part of the layer
// keeps everything else about a window itself.
#pragma once

#include "WinTypes.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

HWND CreateWindowHandle(WNDPROC proc, bool unicode);
BOOL DestroyWindowHandle(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowUnicode(HWND hWnd);
DWORD GetWindowThreadId(HWND hWnd);
