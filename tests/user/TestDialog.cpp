#include "TestDialog.h"

CTestDialog::CTestDialog() : CDialog(kTestTemplate) { AfxRegisterDialogTemplate(kTestTemplate, &kTestDialogTemplate); }

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(kButtonId, OnButton)
END_MESSAGE_MAP()
