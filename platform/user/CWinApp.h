// CWinApp: the one application object. AfxWinMain starts Qt on the calling
// thread, makes that thread the GUI thread, and calls InitInstance.
#pragma once

#include "CString.h"
#include "CWnd.h"

class CWinApp : public CCmdTarget {
public:
    // A null name means: the executable's file name without its extension.
    explicit CWinApp(const WCHAR* lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Profile storage is never used, so the key is not kept anywhere.
    void SetRegistryKey(const WCHAR* lpszRegistryKey);

    CWnd* m_pMainWnd = nullptr;
    CString m_strAppName;

protected:
    void OnHelp();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
// The layer loads nothing from its executable; the handle is only passed along.
HINSTANCE AfxGetInstanceHandle();
const WCHAR* AfxGetAppName();

// The program's entry: installs the shutdown signals (Shutdown.h), runs
// InitInstance and returns the process's exit code.
int AfxWinMain(int argc, char** argv);

// Makes the calling thread the GUI thread of an existing Qt application:
// its waits and modal loops then service Qt's events. For AfxWinMain and tests.
void AfxAttachGuiThread();
void AfxDetachGuiThread();
