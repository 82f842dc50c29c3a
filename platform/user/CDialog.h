// CDialog: a modal dialog built from a registered template. DoModal runs the
// layer's own message loop, which also services Qt's events.
#pragma once

#include "CWnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // The id of the button that ended the dialog, or -1 when it could not be made.
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    virtual void OnOK();
    virtual void OnCancel();
    void OnPaint() { CWnd::OnPaint(); }

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    HWND CreateFromTemplate();
    void DestroyDialogWindow();
};
