#include "TestDialog.h"

namespace {
const CDialogTemplateRegistration kRegistration(kTestTemplate, &kTestDialogTemplate);
}

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(kButtonId, OnButton)
END_MESSAGE_MAP()
