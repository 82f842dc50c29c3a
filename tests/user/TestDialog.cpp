/*
 * Builds the test dialog and registers its template during construction, so the template number is
 * known before the dialog runs.
 */
#include "TestDialog.h"

CTestDialog::CTestDialog() : CTestDialog(kTestTemplate, kTestDialogTemplate) {}

CTestDialog::CTestDialog(UINT nTemplate, const DialogTemplate& dialogTemplate) : CDialog(nTemplate)
{
    AfxRegisterDialogTemplate(nTemplate, &dialogTemplate);
}

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(kButtonId, OnButton)
END_MESSAGE_MAP()
