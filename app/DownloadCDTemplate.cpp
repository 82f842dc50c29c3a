// Dialog template 1021, "DownloadCD", in dialog units.
#include "DownloadCDTemplate.h"

#include "Resource.h"
#include "WinUser.h"

namespace {

// Each entry gives position and size after the two styles: the first button starts at 84 and is 14
// high, so the second starts at 98. Status and progress lack WS_VISIBLE and stay hidden until
// ShowProgress.
const DialogItemTemplate kItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 0, 7, 7, 150, 75, IDC_PICTURE, u"static", nullptr},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 84, 149, 14, IDC_DOWNLOAD_PRODUCT_CD, u"button",
     u"Download Product CD"},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 98, 148, 14, IDC_DOWNLOAD_PRODUCT, u"button",
     u"Download Product"},
    {WS_CHILD | WS_GROUP | SS_CENTER, 0, 10, 116, 145, 8, IDC_STATUS, u"static", u"Static"},
    {WS_CHILD | WS_BORDER, 0, 8, 127, 146, 8, IDC_PROGRESS, u"msctls_progress32", nullptr},
};

} // namespace

// The item count is computed from kItems, so a new control needs an entry only there.
const DialogTemplate g_downloadCDTemplate = {
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    WS_EX_APPWINDOW,
    0, 0, 167, 145,
    u"DownloadCD",
    8, 0, 0, 1, u"MS Shell Dlg",
    kItems, static_cast<int>(sizeof(kItems) / sizeof(kItems[0])),
};
