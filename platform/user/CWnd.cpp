/*
 * Carries out window operations by looking up the handle's WindowState with user::StateOf and
 * acting on the Qt widget it holds; without them an operation has no effect and returns FALSE,
 * null or an empty value. Messages take another path: WindowProc records the message in
 * t_messages, offers it to the message map through OnWndMsg, and hands what is left to
 * DefWindowProc. A handler that wants the usual behaviour calls Default, which repeats the
 * innermost recorded message, so it has an effect only while WindowProc is running on the same
 * thread.
 */
#include "CWnd.h"

#include "Accessibility.h"
#include "WindowImpl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <vector>

namespace {

struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// The messages being handled on this thread, innermost last, for Default().
thread_local std::vector<CurrentMessage> t_messages;

bool IsTopLevel(const user::WindowState& state) { return state.cls == user::WindowClass::Dialog; }

} // namespace

IMPLEMENT_DYNAMIC(CWnd, CObject)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// The window may be gone already, or another CWnd may have subclassed it since. Only a link that
// still points here is cleared, so FromHandle cannot return this destroyed object and a later
// attachment survives.
CWnd::~CWnd()
{
    if (m_hWnd) {
        if (user::WindowState* state = user::StateOf(m_hWnd); state && state->attached == this)
            state->attached = nullptr;
    }
}

// An attached CWnd wins. Otherwise the state makes one wrapper on first request and owns it, so
// repeated calls return the same pointer and the caller must not delete it.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    user::WindowState* state = user::StateOf(hWnd);
    if (!state)
        return nullptr;
    if (state->attached)
        return state->attached;
    if (!state->wrapper) {
        state->wrapper = std::make_unique<CWnd>();
        state->wrapper->m_hWnd = hWnd;
    }
    return state->wrapper.get();
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    user::WindowState* state = user::StateOf(hWnd);
    // A CWnd stands for one window at a time: an object that already holds a handle is refused, as
    // is an unknown handle.
    if (!state || m_hWnd)
        return FALSE;
    state->attached = this;
    m_hWnd = hWnd;
    // Its painting may have changed hands.
    if (state->widget)
        state->widget->update();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    CWnd* pItem = pParent ? pParent->GetDlgItem(static_cast<int>(nID)) : nullptr;
    return pItem ? SubclassWindow(pItem->m_hWnd) : FALSE;
}

BOOL CWnd::SetWindowPos(const CWnd* /*pWndInsertAfter*/, int x, int y, int cx, int cy, UINT nFlags)
{
    user::WindowState* state = user::StateOf(m_hWnd);
    if (!state || !state->widget)
        return FALSE;
    QWidget* widget = state->widget;
    // Z order has no meaning for the layer's one dialog and its controls.
    if (!(nFlags & SWP_NOSIZE)) {
        // For a top-level window cx and cy include the decoration, while Qt's fixed size covers
        // the client area alone, so the caption and both frame edges come off first. A size
        // smaller than those gives 0, not a negative width.
        if (IsTopLevel(*state)) {
            const int clientWidth = std::max(0, cx - 2 * user::kFrameWidth);
            const int clientHeight = std::max(0, cy - user::kCaptionHeight - 2 * user::kFrameWidth);
            widget->setFixedSize(clientWidth, clientHeight);
        } else {
            widget->setFixedSize(std::max(0, cx), std::max(0, cy));
        }
    }
    if (!(nFlags & SWP_NOMOVE))
        widget->move(x, y);
    return TRUE;
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    user::WindowState* state = user::StateOf(m_hWnd);
    if (!state || !state->widget)
        return FALSE;
    // Asked relative to the parent: a control shown inside a still hidden dialog counts as visible
    // here, whereas IsWindowVisible also needs its ancestors to be visible.
    const BOOL wasVisible = state->widget->isVisibleTo(state->widget->parentWidget()) ? TRUE : FALSE;
    state->widget->setVisible(nCmdShow != SW_HIDE);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    user::WindowState* state = user::StateOf(m_hWnd);
    return state && state->widget && state->widget->isVisible() ? TRUE : FALSE;
}

void CWnd::SetWindowText(const WCHAR* lpszString)
{
    ::SendMessageW(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpszString ? lpszString : u""));
}

CString CWnd::GetWindowText() const
{
    user::WindowState* state = user::StateOf(m_hWnd);
    if (!state || !state->widget)
        return CString();
    // Each kind of window is read from where WM_SETTEXT puts its text. A label's newest text may
    // still wait in pendingText for the next frame; it is preferred, so a caller gets back what
    // was last set. A progress bar gives an empty string.
    QString text;
    if (IsTopLevel(*state))
        text = state->widget->windowTitle();
    else if (state->cls == user::WindowClass::Static && !user::IsTextStatic(state->style))
        text = state->widget->accessibleName();
    else if (auto* label = qobject_cast<QLabel*>(state->widget))
        text = state->pendingText.value_or(label->text());
    else if (auto* button = qobject_cast<QPushButton*>(state->widget))
        text = button->text();
    return CString(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

void CWnd::InvalidateRect(LPCRECT /*lpRect*/, BOOL /*bErase*/)
{
    // Every repaint erases first, so the whole window is repainted either way.
    // The catalogue thread repaints the picture while the dialog may close.
    const HWND hWnd = user::HandleOfFromAnyThread(*this);
    // The closure keeps the handle, not this: by the time a queued call runs, the CWnd or its
    // window may be gone, and the fresh StateOf lookup then makes it do nothing.
    auto repaint = [hWnd] {
        if (user::WindowState* state = user::StateOf(hWnd); state && state->widget)
            state->widget->update();
    };
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, repaint, Qt::QueuedConnection);
    else
        repaint();
}

void CWnd::UpdateWindow()
{
    if (user::WindowState* state = user::StateOf(m_hWnd); state && state->widget) {
        // Waiting text and progress go into the widgets first, or the repaint would show the old
        // state. While t_paintNow is above zero, FramePacer::Defer lets the frame through even
        // within 16 ms of the last one.
        user::ApplyPendingState();
        ++user::t_paintNow;
        state->widget->repaint();
        --user::t_paintNow;
    }
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    *lpRect = RECT{0, 0, 0, 0};
    if (user::WindowState* state = user::StateOf(m_hWnd); state && state->widget)
        *lpRect = RECT{0, 0, state->widget->width(), state->widget->height()};
}

void CWnd::GetWindowRect(LPRECT lpRect) const
{
    *lpRect = RECT{0, 0, 0, 0};
    user::WindowState* state = user::StateOf(m_hWnd);
    if (!state || !state->widget)
        return;
    QWidget* widget = state->widget;
    if (IsTopLevel(*state)) {
        // A top-level widget's pos() includes the frame but its width() and height() do not, so
        // frame and caption are added back, the reverse of SetWindowPos.
        const QPoint pos = widget->pos();
        *lpRect = RECT{pos.x(), pos.y(), pos.x() + widget->width() + 2 * user::kFrameWidth,
                       pos.y() + widget->height() + user::kCaptionHeight + 2 * user::kFrameWidth};
    } else {
        const QPoint pos = widget->mapToGlobal(QPoint(0, 0));
        *lpRect = RECT{pos.x(), pos.y(), pos.x() + widget->width(), pos.y() + widget->height()};
    }
}

BOOL CWnd::IsIconic() const
{
    user::WindowState* state = user::StateOf(m_hWnd);
    return state && state->widget && state->widget->isMinimized() ? TRUE : FALSE;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    user::WindowState* state = user::StateOf(m_hWnd);
    if (!state || !state->widget)
        return FALSE;
    // An ancestor that is disabled also makes isEnabled false, so this tells the effective state,
    // not just the control's own setting.
    const BOOL wasDisabled = state->widget->isEnabled() ? FALSE : TRUE;
    state->widget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

CWnd* CWnd::SetFocus()
{
    CWnd* pPrevious = GetFocus();
    user::WindowState* state = user::StateOf(m_hWnd);
    if (state && state->widget)
        state->widget->setFocus(Qt::OtherFocusReason);
    return pPrevious;
}

CWnd* CWnd::GetFocus()
{
    const HWND hWnd = ::GetFocus();
    return hWnd ? FromHandle(hWnd) : nullptr;
}

BOOL CWnd::IsWindowEnabled() const
{
    user::WindowState* state = user::StateOf(m_hWnd);
    return state && state->widget && state->widget->isEnabled() ? TRUE : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    user::WindowState* self = user::StateOf(m_hWnd);
    const HWND hChild = self ? user::ChildWithId(*self, static_cast<UINT>(nID)) : nullptr;
    return hChild ? FromHandle(hChild) : nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    user::WindowState* state = user::StateOf(m_hWnd);
    return state ? static_cast<int>(state->id) : 0;
}

CWnd* CWnd::GetParent() const
{
    user::WindowState* state = user::StateOf(m_hWnd);
    return state && state->parent ? FromHandle(state->parent) : nullptr;
}

void CWnd::CenterWindow()
{
    user::WindowState* state = user::StateOf(m_hWnd);
    if (!state || !state->widget)
        return;
    QWidget* widget = state->widget;
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available area leaves out space reserved for panels. With an area 1920 wide starting at
    // 0 and an outer width of 520, x becomes (1920 - 520) / 2 = 700.
    const QRect area = screen->availableGeometry();
    const int outerWidth = widget->width() + 2 * user::kFrameWidth;
    const int outerHeight = widget->height() + user::kCaptionHeight + 2 * user::kFrameWidth;
    widget->move(area.x() + (area.width() - outerWidth) / 2, area.y() + (area.height() - outerHeight) / 2);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    t_messages.push_back({message, wParam, lParam});
    // Messages nest: if a WM_PAINT handler sends WM_SETTEXT to another CWnd, that entry sits on
    // top until it returns, and then Default means WM_PAINT again. Popping in a destructor keeps
    // the stack right even when a handler throws.
    struct Pop {
        ~Pop() { t_messages.pop_back(); }
    } pop;
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, wParam);
    if (!entry)
        return FALSE;
    *pResult = entry->pfnThunk(this, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    if (t_messages.empty())
        return 0;
    // The arguments come from the record, so a handler's changes to its own parameters have no
    // effect here.
    const CurrentMessage current = t_messages.back();
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

void CWnd::DoDataExchange(CDataExchange* /*pDX*/) {}

void CWnd::OnPaint() { Default(); }

BOOL CWnd::OnEraseBkgnd(CDC* /*pDC*/) { return static_cast<BOOL>(Default()); }

void CWnd::OnSysCommand(UINT /*nID*/, LPARAM /*lParam*/) { Default(); }

HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // A control already bound stays as it is, so a repeated data exchange attaches nothing; the
    // first one throws if the dialog has no such item.
    if (rControl.m_hWnd)
        return;
    if (!rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd))
        throw CInvalidArgException();
}

HWND GetFocus()
{
    // Qt keeps one focus per application, which is the GUI thread's.
    const QWidget* widget = QApplication::focusWidget();
    if (!widget || QThread::currentThread() != widget->thread())
        return nullptr;
    return user::HandleOfWidget(widget);
}
