#include "CDialog.h"

#include "Accessibility.h"
#include "CWinApp.h"
#include "DialogTemplate.h"
#include "ModalLoop.h"
#include "Shutdown.h"
#include "WindowImpl.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

namespace {

QString ToQString(const WCHAR* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

bool SameClass(const WCHAR* a, const char16_t* b)
{
    return a && QString::fromUtf16(a).compare(QString::fromUtf16(b), Qt::CaseInsensitive) == 0;
}

QRect ItemRect(const DialogItemTemplate& item)
{
    return QRect(DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y), DialogUnitsToPixelsX(item.cx),
                 DialogUnitsToPixelsY(item.cy));
}

// Returns the control's widget.
QWidget* CreateItem(const DialogItemTemplate& item, QWidget* parent, HWND hParent)
{
    QWidget* widget = nullptr;
    user::WindowClass cls;
    if (SameClass(item.className, u"button")) {
        auto* button = new QPushButton(ToQString(item.text), parent);
        // In a Windows dialog Return presses the push button that has the focus.
        button->setAutoDefault(true);
        button->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
        widget = button;
        cls = user::WindowClass::Button;
    } else if (SameClass(item.className, u"msctls_progress32")) {
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);
        if (item.style & WS_BORDER)
            bar->setStyleSheet(QString());
        widget = bar;
        cls = user::WindowClass::Progress;
    } else if (!user::IsTextStatic(item.style)) {
        // Frames and pictures draw no text: theirs is only their name.
        auto* label = new QLabel(parent);
        user::SetAccessibleRole(label, QAccessible::Graphic);
        label->setAccessibleName(ToQString(item.text));
        if ((item.style & 0x1F) == SS_BLACKFRAME) {
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, Qt::black);
            label->setPalette(palette);
        }
        widget = label;
        cls = user::WindowClass::Static;
    } else {
        // Text statics, and any class the layer does not know, show their text.
        auto* label = new QLabel(ToQString(item.text), parent);
        if ((item.style & 0x1F) == SS_CENTER)
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        widget = label;
        cls = user::WindowClass::Static;
    }
    // A control keeps the size it is given, as on Windows; a fixed size also
    // spares a layout request to the dialog for every text change.
    const QRect rect = ItemRect(item);
    widget->move(rect.topLeft());
    widget->setFixedSize(rect.size());
    widget->setVisible((item.style & WS_VISIBLE) != 0);
    widget->setEnabled(true);
    user::CreateLayerWindow(cls, widget, item.id, hParent, item.style);
    return widget;
}

} // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() { DestroyDialogWindow(); }

HWND CDialog::CreateFromTemplate()
{
    const DialogTemplate* pTemplate = AfxFindDialogTemplate(m_nIDTemplate);
    if (!pTemplate)
        return nullptr;

    auto* widget = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    user::SetAccessibleRole(widget, QAccessible::Dialog);
    // The dialog erases its own background through WM_ERASEBKGND.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setWindowTitle(ToQString(pTemplate->caption));
    QFont font = widget->font();
    font.setPointSize(pTemplate->pointSize ? pTemplate->pointSize : 8);
    widget->setFont(font);
    widget->setFixedSize(DialogUnitsToPixelsX(pTemplate->cx), DialogUnitsToPixelsY(pTemplate->cy));
    widget->move(DialogUnitsToPixelsX(pTemplate->x), DialogUnitsToPixelsY(pTemplate->y));

    const HWND hWnd = user::CreateLayerWindow(user::WindowClass::Dialog, widget, 0, nullptr, pTemplate->style);
    SubclassWindow(hWnd);
    // A control without text of its own is named, and labelled, by the text
    // static just before it, as Windows' accessibility names it.
    QLabel* pLastText = nullptr;
    for (int i = 0; i < pTemplate->itemCount; ++i) {
        QWidget* item = CreateItem(pTemplate->items[i], widget, hWnd);
        if (auto* bar = qobject_cast<QProgressBar*>(item); bar && pLastText)
            pLastText->setBuddy(bar);
        auto* label = qobject_cast<QLabel*>(item);
        pLastText = label && user::IsTextStatic(pTemplate->items[i].style) ? label : nullptr;
    }
    return hWnd;
}

void CDialog::DestroyDialogWindow()
{
    const HWND hWnd = m_hWnd;
    user::WindowState* state = user::StateOf(hWnd);
    if (!state)
        return;
    QWidget* widget = state->widget;
    if (widget) {
        widget->hide();
        for (QObject* child : widget->children()) {
            if (auto* w = qobject_cast<QWidget*>(child))
                user::DestroyLayerWindow(user::HandleOfWidget(w));
        }
    }
    user::DestroyLayerWindow(hWnd);
    m_hWnd = nullptr;
    delete widget;
}

INT_PTR CDialog::DoModal()
{
    if (!CreateFromTemplate())
        return -1;
    const HWND hWnd = m_hWnd;

    OnInitDialog();
    user::WindowState* state = user::StateOf(hWnd);
    if (!state || !state->widget) {
        // What OnInitDialog started must still end: the main window's run is the program's.
        DestroyDialogWindow();
        if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == this) {
            pApp->m_pMainWnd = nullptr;
            BeginShutdown();
        }
        return -1;
    }
    // A dialog at 0, 0 without an owner appears centred on the screen.
    CenterWindow();
    state->widget->show();
    state->widget->activateWindow();

    // The shutdown (a signal, a failure elsewhere) closes the main window the
    // way its close box does, once; a window that refuses still ends.
    const bool bMainWindow = [this] {
        CWinApp* pApp = AfxGetApp();
        return pApp && pApp->m_pMainWnd == this;
    }();
    bool bCloseSent = false;
    kernel::RunModalLoop([&] {
        if (!state->modalEnded && bMainWindow && IsShuttingDown()) {
            if (!bCloseSent) {
                bCloseSent = true;
                SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            if (!state->modalEnded)
                EndDialog(IDCANCEL);
        }
        return state->modalEnded;
    });
    const int nResult = state->modalEnded ? state->modalResult : IDCANCEL;
    DestroyDialogWindow();
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == this)
        pApp->m_pMainWnd = nullptr;
    return nResult;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::EndDialog(int nResult)
{
    user::WindowState* state = user::StateOf(m_hWnd);
    if (!state)
        return;
    state->modalEnded = true;
    state->modalResult = nResult;
    // The window goes at once, even while a command is still running inside it.
    if (state->widget)
        state->widget->hide();
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == this)
        BeginShutdown();
    PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
