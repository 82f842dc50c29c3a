// Dialog templates held as C++ data, in dialog units, registered under their
// resource id the way a resource script would list them.
#pragma once

#include "WinTypes.h"

struct DialogItemTemplate {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    UINT id;
    const WCHAR* className; // "button", "static", "msctls_progress32"
    const WCHAR* text;      // may be null
};

struct DialogTemplate {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    const WCHAR* caption;
    WORD pointSize;
    WORD weight;
    BYTE italic;
    BYTE charset;
    const WCHAR* typeface;
    const DialogItemTemplate* items;
    int itemCount;
};

// Dialog units to pixels with the fixed base units of the layer's dialog
// font: 4 horizontal units are 6 pixels, 8 vertical units are 13 pixels.
constexpr int DialogUnitsToPixelsX(int du) { return (du * 6 + 2) / 4; }
constexpr int DialogUnitsToPixelsY(int du) { return (du * 13 + 4) / 8; }

// Returns TRUE; registering an id again replaces its template.
BOOL AfxRegisterDialogTemplate(UINT nIDTemplate, const DialogTemplate* pTemplate);
const DialogTemplate* AfxFindDialogTemplate(UINT nIDTemplate);
