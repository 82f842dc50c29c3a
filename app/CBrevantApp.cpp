#include "CBrevantApp.h"

#include "CDownloadCDDlg.h"
#include "WinUser.h"

BEGIN_MESSAGE_MAP(CBrevantApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CBrevantApp::CBrevantApp() = default;

BOOL CBrevantApp::InitInstance()
{
    INITCOMMONCONTROLSEX initCtrls;
    initCtrls.dwSize = sizeof(initCtrls);
    initCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&initCtrls);

    CWinApp::InitInstance();

    SetRegistryKey(u"Local AppWizard-Generated Applications");

    CDownloadCDDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    return FALSE;
}
