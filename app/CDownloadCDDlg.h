// The main dialog: the product picture, the two download buttons, and a
// status line and progress bar shown while a job runs. It is also the
// progress sink of the download job.
#pragma once

#include "CDialog.h"
#include "CGdiObject.h"
#include "CPictureBox.h"
#include "CProgressCtrl.h"
#include "CStatic.h"
#include "CatalogContext.h"
#include "IDownloadProgressDlg.h"

class CDownloadCDDlg : public CDialog, public IDownloadProgressDlg {
public:
    CDownloadCDDlg();
    ~CDownloadCDDlg() override;

    void HideProgress() override;
    void ShowProgress() override;
    void SetProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, LPCWSTR szStatusText) override;
    void SetStatusText(CString strText) override;

    HICON m_hIcon;
    CatalogContext m_context;
    CPictureBox m_pictureBox;
    CStatic m_status;
    CProgressCtrl m_progress;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnDownloadProductCD();
    void OnDownloadProduct();

    DECLARE_MESSAGE_MAP()

private:
    // Kept so the thread can be joined before the members it uses go away.
    HANDLE m_hCatalogThread = nullptr;
    // What the statics on the grey are filled with.
    CBrush m_brushBackground;
};
