// The window state table: which HWND is which widget and CWnd, created and
// destroyed on the window's thread, looked up from any thread.
#include "WindowImpl.h"

#include "MessageBox.h"
#include "UserQt.h"
#include "WindowTable.h"

#include <QVariant>

#include <exception>
#include <mutex>
#include <unordered_map>

namespace user {
namespace {

// Where a widget of the layer keeps its HWND.
constexpr const char* kHandleProperty = "layer_hwnd";

// Only the window's thread creates, uses and destroys its state; the lock
// covers lookups from other threads (SendMessage, InvalidateRect).
std::mutex g_statesMutex;
std::unordered_map<HWND, std::unique_ptr<WindowState>>& States()
{
    static auto* states = new std::unordered_map<HWND, std::unique_ptr<WindowState>>;
    return *states;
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
        AfxReportException(e);
        return 0;
    }
}

} // namespace

WindowState* StateOf(HWND hWnd)
{
    std::lock_guard lock(g_statesMutex);
    const auto it = States().find(hWnd);
    return it == States().end() ? nullptr : it->second.get();
}

HWND ChildWithId(const WindowState& parent, UINT id)
{
    if (!parent.widget)
        return nullptr;
    for (QObject* child : parent.widget->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        const HWND hChild = HandleOfWidget(widget);
        const WindowState* state = StateOf(hChild);
        if (state && state->id == id)
            return hChild;
    }
    return nullptr;
}

HWND HandleOfWidget(const QWidget* widget)
{
    return reinterpret_cast<HWND>(widget->property(kHandleProperty).value<quintptr>());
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
    widget->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(hWnd)));
    RouteQtEvents(hWnd, widget, cls);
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

} // namespace user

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
