// A small demonstration window of the layer, for a real X server: a dialog
// from a template with a picture box, a button and a progress bar. It takes a
// screenshot of the screen, checks what a person would see there, and ends.
// Usage: demo-window PICTURE.bmp SCREENSHOT.png
#include "CButton.h"
#include "CDC.h"
#include "CDialog.h"
#include "CGdiObject.h"
#include "CPictureBox.h"
#include "CProgressCtrl.h"
#include "CWinApp.h"
#include "DialogTemplate.h"
#include "UserQt.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>

namespace {

const DialogItemTemplate kItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 0, 7, 7, 150, 75, 1007, u"static", nullptr},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 84, 149, 14, 1008, u"button", u"A button"},
    {WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 8, 104, 146, 8, 1010, u"msctls_progress32", nullptr},
};
const DialogTemplate kTemplate = {WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 167, 120,
                                  u"Demonstration", 8, 0, 0, 1, u"MS Shell Dlg", kItems, 3};

CString g_picture;
QString g_screenshot;
int g_exitCode = 1;

class CDemoDialog : public CDialog {
public:
    CDemoDialog() : CDialog(4001) { AfxRegisterDialogTemplate(4001, &kTemplate); }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 1007, m_picture);
        DDX_Control(pDX, 1010, m_progress);
    }

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_picture.SetWindowPos(nullptr, 0, 0, 225, 125, SWP_NOMOVE);
        m_picture.SetImage(g_picture);
        m_progress.SetRange32(0, 100);
        m_progress.SetPos(60);
        // Look at the screen once the X server has mapped the window, and
        // again at each tick until it shows what it should (10 s at most).
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QObject::connect(&m_look, &QTimer::timeout, [this] { Look(); });
        m_look.start(20);
        return TRUE;
    }

    BOOL OnEraseBkgnd(CDC* pDC)
    {
        RECT rect;
        GetClientRect(&rect);
        CBrush brush(RGB(215, 215, 215));
        CBrush* pOld = pDC->SelectObject(&brush);
        const BOOL result = pDC->PatBlt(0, 0, rect.right, rect.bottom, PATCOPY);
        pDC->SelectObject(pOld);
        return result;
    }

    DECLARE_MESSAGE_MAP()

private:
    void Look()
    {
        const QWidget* widget = AfxWidgetFromHandle(m_hWnd);
        const bool mapped = widget && widget->windowHandle() && widget->windowHandle()->isExposed();
        const bool late = std::chrono::steady_clock::now() > m_deadline;
        if (!mapped && !late)
            return;
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        RECT outer;
        GetWindowRect(&outer);
        RECT client;
        GetClientRect(&client);
        // The window's client area starts at its outer corner here (no window
        // manager draws a frame); look at its background and at its picture.
        const QColor background = screen.pixelColor(outer.left + client.right - 3, outer.top + client.bottom - 3);
        const QColor picture = screen.pixelColor(outer.left + 11 + 112, outer.top + 11 + 62);
        const bool ok = background == QColor(215, 215, 215) && picture != QColor(215, 215, 215) &&
                        picture != QColor(Qt::white);
        if (!ok && !late)
            return;
        m_look.stop();
        screen.save(g_screenshot, "PNG");
        std::printf("background %s, picture %s\n", background.name().toUtf8().constData(),
                    picture.name().toUtf8().constData());
        g_exitCode = ok ? 0 : 1;
        EndDialog(IDOK);
    }

    CPictureBox m_picture;
    CProgressCtrl m_progress;
    QTimer m_look;
    std::chrono::steady_clock::time_point m_deadline;
};

BEGIN_MESSAGE_MAP(CDemoDialog, CDialog)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

class CDemoApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        CDemoDialog dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        return FALSE;
    }
};

CDemoApp theDemoApp;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo-window PICTURE.bmp SCREENSHOT.png\n");
        return 2;
    }
    g_picture = CString::FromUtf8(argv[1]);
    g_screenshot = QString::fromLocal8Bit(argv[2]);
    AfxWinMain(1, argv);
    return g_exitCode;
}
