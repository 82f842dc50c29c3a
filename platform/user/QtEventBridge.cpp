// The bridge from Qt's events to window messages: painting, keys, the close
// box and button clicks become what a Windows window would receive.
#include "WindowImpl.h"

#include "GdiQt.h"
#include "GdiTable.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

#include <optional>

namespace user {
namespace {

bool PaintsItself(const WindowState& state)
{
    if (state.cls == WindowClass::Dialog)
        return true;
    // A control bound to a class with its own painting paints through it.
    return state.attached && state.attached->FindMessageEntry(WM_PAINT, 0);
}

// Windows asks a static's parent for its colours each time the static
// paints: the brush fills its background, the DC's text colour draws its text.
// No answer keeps Qt's palette, as Windows keeps the system colours.
void AskParentForColours(WindowState& state)
{
    QWidget* widget = state.widget;
    if (!state.parent || !widget)
        return;
    std::optional<COLORREF> background;
    COLORREF text = 0;
    {
        QPainter painter(widget);
        CQtPainterDC dc(&painter, widget->size());
        const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
            state.parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(state.hwnd)));
        if (!brush)
            return;
        background = GdiFindBrush(brush);
        if (background)
            painter.fillRect(widget->rect(), QColor(GetRValue(*background), GetGValue(*background), GetBValue(*background)));
        text = dc.GetTextColor();
    }
    const QColor color(GetRValue(text), GetGValue(text), GetBValue(text));
    if (widget->palette().color(QPalette::WindowText) != color) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        widget->setPalette(palette);
    }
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
            if (!PaintsItself(*state)) {
                if (state->cls == WindowClass::Static)
                    AskParentForColours(*state);
                return false;
            }
            QPainter painter(state->widget);
            PaintThroughMessages(*state, painter);
            return true;
        }
        case QEvent::UpdateRequest:
            if (state->cls != WindowClass::Dialog)
                return false;
            if (m_pacer.Defer(state->widget))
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
    HWND m_hWnd;
    FramePacer m_pacer;
};

} // namespace

void RouteQtEvents(HWND hWnd, QWidget* widget, WindowClass cls)
{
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
}

void PaintThroughMessages(WindowState& state, QPainter& painter)
{
    CQtPainterDC dc(&painter, state.widget->size());
    state.painter = &painter;
    SendMessageW(state.hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    SendMessageW(state.hwnd, WM_PAINT, 0, 0);
    state.painter = nullptr;
}

} // namespace user
