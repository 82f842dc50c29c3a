// The application object a test needs for message-box captions.
#pragma once

#include "CWinApp.h"

class CTestApp : public CWinApp {
public:
    explicit CTestApp(const WCHAR* name = u"brevant") : CWinApp(name) {}
};
