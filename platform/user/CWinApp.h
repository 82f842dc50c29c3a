// CWinApp: the one application object. AfxWinMain calls InitApplication
// before any window system is touched; then it starts Qt on the calling
// thread, makes that thread the GUI thread, and calls InitInstance.
#pragma once

#include "AppName.h"
#include "CString.h"
#include "CWnd.h"

class CWinApp : public CCmdTarget {
public:
    // A null name means: the executable's file name without its extension.
    // The name becomes the layer's (AppName.h).
    explicit CWinApp(const WCHAR* lpszAppName = nullptr);
    ~CWinApp() override;

    // Windows ends the program when this fails; here FALSE also serves a
    // program that did its whole work without windows: AfxWinMain then
    // returns ExitInstance's code and never connects to a display.
    virtual BOOL InitApplication();
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Profile storage is never used, so the key is not kept anywhere.
    void SetRegistryKey(const WCHAR* lpszRegistryKey);

    CWnd* m_pMainWnd = nullptr;
    CString m_strAppName;
    // The desktop entry's name without ".desktop": the window's app id and the
    // icon's name in the icon theme. Null: none.
    const WCHAR* m_pszAppID = nullptr;
    // Windows passes one command-line string; here the arguments as the
    // system gave them (UTF-8), set before InitApplication.
    int m_argc = 0;
    char** m_argv = nullptr;

protected:
    void OnHelp();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
// The layer loads nothing from its executable; the handle is only passed along.
HINSTANCE AfxGetInstanceHandle();

// The program's entry: installs the shutdown signals (Shutdown.h), runs
// InitApplication, then, unless that returned FALSE, starts Qt and runs
// InitInstance; returns the process's exit code.
int AfxWinMain(int argc, char** argv);

// Makes the calling thread the GUI thread of an existing Qt application:
// its waits and modal loops then service Qt's events. For AfxWinMain and tests.
void AfxAttachGuiThread();
void AfxDetachGuiThread();
