// The application object: reads the command line, then runs the main dialog
// and ends when it closes, or does the asked work without any window.
#pragma once

#include "CWinApp.h"

class CBrevantApp : public CWinApp {
public:
    CBrevantApp();

    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()

private:
    // The process's exit status when the work was done without a window.
    int m_nExitCode = 0;
};

extern CBrevantApp theApp;
