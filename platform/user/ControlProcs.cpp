// The default procedures of the layer's window classes: what a dialog, a
// static, a button and a progress bar do with a message nobody handled.
#include "WindowImpl.h"

#include "Accessibility.h"
#include "GdiQt.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cstdint>
#include <string>

namespace user {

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

namespace {

// A new range keeps the position inside it, as a progress bar does on Windows.
void SetProgressRange(WindowState& state, int low, int high)
{
    state.rangeLow = low;
    state.rangeHigh = high;
    state.position = std::clamp(state.position, std::min(low, high), std::max(low, high));
    state.progressPending = true;
    MarkPending(state);
}

} // namespace

LRESULT ClassDefaultProc(WindowState& state, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QWidget* widget = state.widget;
    switch (msg) {
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        const qsizetype length = text ? static_cast<qsizetype>(std::char_traits<char16_t>::length(text)) : 0;
        if (!widget)
            return FALSE;
        if (state.cls == WindowClass::Static && !IsTextStatic(state.style)) {
            widget->setAccessibleName(QString::fromUtf16(text, length));
            return TRUE;
        }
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
        if (state.cls == WindowClass::Dialog) {
            // As a dialog's default procedure does: Cancel is posted, not sent,
            // and not at all while the dialog's own Cancel button is disabled.
            const HWND hCancel = ChildWithId(state, IDCANCEL);
            const WindowState* cancel = hCancel ? StateOf(hCancel) : nullptr;
            if (cancel && cancel->widget && !cancel->widget->isEnabled())
                return 0;
            PostMessageW(state.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(hCancel));
        }
        return 0;
    case PBM_SETRANGE32:
        if (state.cls != WindowClass::Progress)
            return 0;
        {
            const LRESULT previous = MAKEWPARAM(static_cast<WORD>(state.rangeLow), static_cast<WORD>(state.rangeHigh));
            SetProgressRange(state, static_cast<int>(wParam), static_cast<int>(lParam));
            return previous;
        }
    case PBM_SETRANGE:
        if (state.cls != WindowClass::Progress)
            return 0;
        {
            const LRESULT previous = MAKEWPARAM(static_cast<WORD>(state.rangeLow), static_cast<WORD>(state.rangeHigh));
            SetProgressRange(state, LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam)));
            return previous;
        }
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

