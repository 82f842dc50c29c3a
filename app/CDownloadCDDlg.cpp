#include "CDownloadCDDlg.h"

#include "CPaintDC.h"
#include "DownloadCDTemplate.h"
#include "DownloadCommands.h"
#include "Handles.h"
#include "LoadProductList.h"
#include "Resource.h"
#include "SystemMetrics.h"
#include "Threads.h"

namespace {

DWORD CatalogThreadStart(LPVOID pParam)
{
    CatalogThreadProc(pParam);
    return 0;
}

// Both buttons stay disabled while a command runs, folder browser included.
// The focus then goes back to the button that had it, else to the first one,
// so the keyboard can go on where it was.
class CButtonsDisabled {
public:
    explicit CButtonsDisabled(CWnd& dialog) : m_dialog(dialog)
    {
        const CWnd* pFocus = CWnd::GetFocus();
        m_nFocusID = pFocus && pFocus->GetParent() == &m_dialog ? pFocus->GetDlgCtrlID() : 0;
        Enable(FALSE);
    }
    ~CButtonsDisabled()
    {
        Enable(TRUE);
        if (!m_dialog.m_hWnd)
            return;
        CWnd* pFocus = m_nFocusID ? m_dialog.GetDlgItem(m_nFocusID) : nullptr;
        if (!pFocus)
            pFocus = m_dialog.GetDlgItem(static_cast<int>(IDC_DOWNLOAD_PRODUCT_CD));
        if (pFocus)
            pFocus->SetFocus();
    }

private:
    void Enable(BOOL bEnable)
    {
        // The dialog may have closed while the command ran.
        if (!m_dialog.m_hWnd)
            return;
        for (const unsigned id : {IDC_DOWNLOAD_PRODUCT_CD, IDC_DOWNLOAD_PRODUCT}) {
            if (CWnd* pButton = m_dialog.GetDlgItem(static_cast<int>(id)))
                pButton->EnableWindow(bEnable);
        }
    }

    CWnd& m_dialog;
    int m_nFocusID = 0;
};

// The fixed grey of the dialog's background.
constexpr COLORREF kBackground = RGB(215, 215, 215);

} // namespace

BEGIN_MESSAGE_MAP(CDownloadCDDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_DOWNLOAD_PRODUCT_CD, OnDownloadProductCD)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(IDC_DOWNLOAD_PRODUCT, OnDownloadProduct)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDownloadCDDlg::CDownloadCDDlg() : CDialog(IDD_DOWNLOADCD, nullptr), m_hIcon(nullptr), m_brushBackground(kBackground)
{
    AfxRegisterDialogTemplate(IDD_DOWNLOADCD, &g_downloadCDTemplate);
}

CDownloadCDDlg::~CDownloadCDDlg()
{
    if (m_hCatalogThread) {
        // Closing the main window has aborted the thread's transfers, so this is short.
        WaitForSingleObject(m_hCatalogThread, INFINITE);
        CloseHandle(m_hCatalogThread);
    }
}

void CDownloadCDDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PICTURE, m_pictureBox);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_STATUS, m_status);
}

BOOL CDownloadCDDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    m_pictureBox.SetWindowPos(nullptr, 0, 0, 225, 125, SWP_NOMOVE | SWP_NOOWNERZORDER);
    // A picture's window text is not drawn: it is what a screen reader calls it.
    m_pictureBox.SetWindowText(u"Product picture");

    SetupCatalogContext(m_context, &m_pictureBox);

    // A thread that cannot start goes unnoticed: no picture, and the list stays null.
    m_hCatalogThread = CreateThread(nullptr, 0, CatalogThreadStart, &m_context, 0, nullptr);

    SetWindowText(u"Tessaline...");

    static_cast<IDownloadProgressDlg*>(this)->HideProgress();
    return TRUE;
}

void CDownloadCDDlg::OnSysCommand(UINT nID, LPARAM lParam) { CDialog::OnSysCommand(nID, lParam); }

void CDownloadCDDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        RECT rect;
        GetClientRect(&rect);
        const int x = (rect.right - rect.left - cxIcon + 1) / 2;
        const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;

        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CDownloadCDDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

BOOL CDownloadCDDlg::OnEraseBkgnd(CDC* pDC)
{
    RECT rect;
    GetClientRect(&rect);
    CBrush brush(kBackground);
    CBrush* pOldBrush = pDC->SelectObject(&brush);
    const BOOL bResult = pDC->PatBlt(0, 0, rect.right - rect.left, rect.bottom - rect.top, PATCOPY);
    pDC->SelectObject(pOldBrush);
    brush.DeleteObject();
    return bResult;
}

HBRUSH CDownloadCDDlg::OnCtlColor(CDC* pDC, CWnd* /*pWnd*/, UINT nCtlColor)
{
    // The status line lies on the fixed grey, so its text stays dark whatever
    // the desktop's palette.
    if (nCtlColor != CTLCOLOR_STATIC || !pDC)
        return nullptr;
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkColor(kBackground);
    return static_cast<HBRUSH>(m_brushBackground.GetSafeHandle());
}

void CDownloadCDDlg::OnDownloadProductCD()
{
    CButtonsDisabled disabled(*this);
    DownloadProductCD(m_context, this);
}

void CDownloadCDDlg::OnDownloadProduct()
{
    CButtonsDisabled disabled(*this);
    DownloadProduct(m_context, this);
}

void CDownloadCDDlg::ShowProgress()
{
    SetWindowPos(nullptr, 0, 0, 253, 265, SWP_NOMOVE | SWP_NOOWNERZORDER);
    m_status.ShowWindow(SW_SHOW);
    m_progress.ShowWindow(SW_SHOW);
}

void CDownloadCDDlg::HideProgress()
{
    m_status.ShowWindow(SW_HIDE);
    m_progress.ShowWindow(SW_HIDE);
    SetWindowPos(nullptr, 0, 0, 253, 225, SWP_NOMOVE | SWP_NOOWNERZORDER);
}

void CDownloadCDDlg::SetProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG /*ulStatusCode*/,
                                 LPCWSTR /*szStatusText*/)
{
    ::SendMessageW(m_progress.m_hWnd, PBM_SETRANGE32, 0, static_cast<LPARAM>(ulProgressMax));
    ::SendMessageW(m_progress.m_hWnd, PBM_SETPOS, static_cast<WPARAM>(ulProgress), 0);
}

void CDownloadCDDlg::SetStatusText(CString strText) { m_status.SetWindowText(strText); }
