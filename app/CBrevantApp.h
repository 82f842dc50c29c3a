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
    // A setting that keeps the window from working: told in a box once the
    // window's platform is up, then the program ends with a usage status.
    CString m_strStartupError;
};

extern CBrevantApp theApp;

// Set to 1, the window mode leaves a missing display to Qt, whose own
// message then tells what it tried.
inline constexpr const char* kDebugPlatformVariable = "BREVANT_DEBUG_QPA";
