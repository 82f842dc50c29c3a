// The application object: runs the main dialog and ends when it closes.
#pragma once

#include "CWinApp.h"

class CBrevantApp : public CWinApp {
public:
    CBrevantApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CBrevantApp theApp;
