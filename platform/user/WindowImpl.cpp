#include "WindowImpl.h"

#include "GdiQt.h"
#include "MessageBox.h"
#include "UserQt.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVariant>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace user {
namespace {

// Only the window's thread creates, uses and destroys its state; the lock
// covers lookups from other threads (SendMessage, InvalidateRect).
std::mutex g_statesMutex;
std::unordered_map<HWND, std::unique_ptr<WindowState>>& States()
{
    static auto* states = new std::unordered_map<HWND, std::unique_ptr<WindowState>>;
    return *states;
}

// Windows whose control state waits for the next frame; each window's
// messages run on its own thread, so the list is that thread's.
thread_local std::vector<HWND> t_pendingWindows;

// Windows draws a static's text and a bar's position when it paints, not when
// they are set: a job of small files sets the status line thousands of times
// a second, and each Qt update of the text costs about as much as a frame.
void MarkPending(WindowState& state)
{
    // Already waiting: its repaint is asked for, the frame takes the newest state.
    if (std::find(t_pendingWindows.begin(), t_pendingWindows.end(), state.hwnd) != t_pendingWindows.end())
        return;
    t_pendingWindows.push_back(state.hwnd);
    if (state.widget)
        state.widget->update();
}

CString ExceptionText(const std::exception& e)
{
    if (const auto* file = dynamic_cast<const CFileException*>(&e))
        return CString(u"The file could not be read:\n") + file->m_strFileName;
    if (dynamic_cast<const CMemoryException*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
        return CString(u"Out of memory.");
    return CString(u"An unexpected error occurred.");
}

LRESULT LayerWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowState* state = StateOf(hWnd);
    if (!state)
        return 0;
    // A handler's exception ends the handler, not the program: it is told in a
    // message box, as the framework does, and must never unwind into Qt.
    try {
        if (state->attached)
            return state->attached->WindowProc(msg, wParam, lParam);
        return ClassDefaultProc(*state, msg, wParam, lParam);
    } catch (const std::exception& e) {
        AfxMessageBox(ExceptionText(e), MB_OK | MB_ICONEXCLAMATION, 0);
        return 0;
    }
}

bool PaintsItself(const WindowState& state)
{
    if (state.cls == WindowClass::Dialog)
        return true;
    // A control bound to a class with its own painting paints through it.
    return state.attached && state.attached->FindMessageEntry(WM_PAINT, 0);
}

// Turns a widget's Qt events into the window's messages.
class WindowEventFilter : public QObject {
public:
    explicit WindowEventFilter(HWND hWnd, QObject* parent) : QObject(parent), m_hWnd(hWnd) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        WindowState* state = StateOf(m_hWnd);
        if (!state || watched != state->widget)
            return false;
        switch (event->type()) {
        case QEvent::Paint: {
            if (!PaintsItself(*state))
                return false;
            QPainter painter(state->widget);
            PaintThroughMessages(*state, painter);
            return true;
        }
        case QEvent::UpdateRequest:
            if (state->cls != WindowClass::Dialog)
                return false;
            if (DeferSync(state->widget))
                return true;
            ApplyPendingState();
            return false;
        case QEvent::Show:
            if (state->cls == WindowClass::Dialog)
                ApplyPendingState();
            return false;
        case QEvent::KeyPress:
            if (state->cls == WindowClass::Dialog && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                return true;
            }
            return false;
        case QEvent::Close:
            if (state->cls == WindowClass::Dialog) {
                // The close box goes the Windows way: WM_SYSCOMMAND, WM_CLOSE, then Cancel.
                event->ignore();
                SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    // Windows paints whenever the thread's queue runs dry; here a top-level
    // window brings its changes to the screen at most once a frame, because
    // a job of small files sets the status line thousands of times a second
    // and each repaint costs about as much as fetching a small file.
    // UpdateWindow still paints at once.
    bool DeferSync(QWidget* widget)
    {
        using Clock = std::chrono::steady_clock;
        constexpr auto kFrame = std::chrono::milliseconds(16);
        const auto now = Clock::now();
        if (t_paintNow > 0 || now - m_lastSync >= kFrame) {
            m_lastSync = now;
            return false;
        }
        if (!m_syncPending) {
            m_syncPending = true;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kFrame - (now - m_lastSync));
            QTimer::singleShot(wait, widget, [this, widget] {
                m_syncPending = false;
                QCoreApplication::postEvent(widget, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
            });
        }
        return true;
    }

    HWND m_hWnd;
    std::chrono::steady_clock::time_point m_lastSync{};
    bool m_syncPending = false;
};

} // namespace

WindowState* StateOf(HWND hWnd)
{
    std::lock_guard lock(g_statesMutex);
    const auto it = States().find(hWnd);
    return it == States().end() ? nullptr : it->second.get();
}

HWND HandleOfFromAnyThread(const CWnd& wnd)
{
    std::lock_guard lock(g_statesMutex);
    return wnd.m_hWnd;
}

HWND CreateLayerWindow(WindowClass cls, QWidget* widget, UINT id, HWND parent, DWORD style)
{
    auto state = std::make_unique<WindowState>();
    state->cls = cls;
    state->widget = widget;
    state->id = id;
    state->parent = parent;
    state->style = style;
    const HWND hWnd = CreateWindowHandle(&LayerWndProc, true);
    state->hwnd = hWnd;
    WindowState* raw = state.get();
    {
        std::lock_guard lock(g_statesMutex);
        States().emplace(hWnd, std::move(state));
    }
    widget->setProperty("brevant_hwnd", QVariant::fromValue(reinterpret_cast<quintptr>(hWnd)));
    widget->installEventFilter(new WindowEventFilter(hWnd, widget));
    if (cls == WindowClass::Button) {
        QObject::connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, widget, [hWnd] {
            // Windows buttons send WM_COMMAND to their parent while the click is handled.
            WindowState* s = StateOf(hWnd);
            if (s && s->parent)
                SendMessageW(s->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(s->id), BN_CLICKED),
                             reinterpret_cast<LPARAM>(hWnd));
        });
    }
    if (cls == WindowClass::Progress)
        ApplyProgress(*raw);
    return hWnd;
}

void DestroyLayerWindow(HWND hWnd)
{
    std::unique_ptr<WindowState> state;
    {
        std::lock_guard lock(g_statesMutex);
        const auto it = States().find(hWnd);
        if (it == States().end())
            return;
        state = std::move(it->second);
        States().erase(it);
        // Under the lock: another thread may be reading the handle to repaint.
        if (state->attached && state->attached != state->wrapper.get())
            state->attached->m_hWnd = nullptr;
    }
    DestroyWindowHandle(hWnd);
}

void PaintThroughMessages(WindowState& state, QPainter& painter)
{
    CQtPainterDC dc(&painter, state.widget->size());
    state.painter = &painter;
    SendMessageW(state.hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    SendMessageW(state.hwnd, WM_PAINT, 0, 0);
    state.painter = nullptr;
}

void ApplyProgress(WindowState& state)
{
    auto* bar = static_cast<QProgressBar*>(state.widget.data());
    if (!bar)
        return;
    const int low = state.rangeLow;
    const int high = state.rangeHigh;
    if (high <= low) {
        // Windows draws an empty bar for an empty range; Qt would animate "busy".
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    bar->setRange(low, high);
    bar->setValue(std::clamp(state.position, low, high));
}

void ApplyPendingState()
{
    // Applying may run Qt code that sets more state: take the list first.
    const std::vector<HWND> windows = std::exchange(t_pendingWindows, {});
    for (const HWND hWnd : windows) {
        WindowState* state = StateOf(hWnd);
        if (!state || !state->widget)
            continue;
        if (state->pendingText) {
            if (auto* label = qobject_cast<QLabel*>(state->widget))
                label->setText(*state->pendingText);
            state->pendingText.reset();
        }
        if (state->progressPending) {
            state->progressPending = false;
            ApplyProgress(*state);
        }
    }
}

LRESULT ClassDefaultProc(WindowState& state, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QWidget* widget = state.widget;
    switch (msg) {
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        const qsizetype length = text ? static_cast<qsizetype>(std::char_traits<char16_t>::length(text)) : 0;
        if (!widget)
            return FALSE;
        if (qobject_cast<QLabel*>(widget)) {
            // Only the newest text before the next frame is ever seen: it is
            // written over the waiting one in place, not into a new string per call.
            QString& pending = state.pendingText ? *state.pendingText : state.pendingText.emplace();
            pending.resize(length);
            std::copy_n(text, length, reinterpret_cast<char16_t*>(pending.data()));
            MarkPending(state);
            return TRUE;
        }
        const QString qtext = QString::fromUtf16(text, length);
        if (state.cls == WindowClass::Dialog)
            widget->setWindowTitle(qtext);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            button->setText(qtext);
        return TRUE;
    }
    case WM_ERASEBKGND: {
        CDC* pDC = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
        QPainter* painter = pDC ? BoundPainter(*pDC) : nullptr;
        if (!painter || !widget)
            return FALSE;
        painter->fillRect(widget->rect(), widget->palette().color(QPalette::Window));
        return TRUE;
    }
    case WM_PAINT:
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageW(state.hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        if (state.cls == WindowClass::Dialog)
            SendMessageW(state.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case PBM_SETRANGE32:
        if (state.cls != WindowClass::Progress)
            return 0;
        {
            const LRESULT previous = MAKEWPARAM(static_cast<WORD>(state.rangeLow), static_cast<WORD>(state.rangeHigh));
            state.rangeLow = static_cast<int>(wParam);
            state.rangeHigh = static_cast<int>(lParam);
            state.progressPending = true;
            MarkPending(state);
            return previous;
        }
    case PBM_SETRANGE:
        if (state.cls != WindowClass::Progress)
            return 0;
        state.rangeLow = LOWORD(static_cast<std::uintptr_t>(lParam));
        state.rangeHigh = HIWORD(static_cast<std::uintptr_t>(lParam));
        state.progressPending = true;
        MarkPending(state);
        return 0;
    case PBM_SETPOS:
        if (state.cls != WindowClass::Progress)
            return 0;
        {
            const int previous = state.position;
            const int low = std::min(state.rangeLow, state.rangeHigh);
            const int high = std::max(state.rangeLow, state.rangeHigh);
            state.position = std::clamp(static_cast<int>(wParam), low, high);
            state.progressPending = true;
            MarkPending(state);
            return previous;
        }
    case PBM_GETPOS:
        return state.cls == WindowClass::Progress ? state.position : 0;
    default:
        return 0;
    }
}

} // namespace user

LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    user::WindowState* state = user::StateOf(hWnd);
    return state ? user::ClassDefaultProc(*state, msg, wParam, lParam) : 0;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce)
{
    return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

QWidget* AfxWidgetFromHandle(HWND hWnd)
{
    user::WindowState* state = user::StateOf(hWnd);
    return state ? state->widget.data() : nullptr;
}

QImage AfxCaptureWindow(HWND hWnd)
{
    user::ApplyPendingState();
    QWidget* widget = AfxWidgetFromHandle(hWnd);
    return widget ? widget->grab().toImage() : QImage();
}
