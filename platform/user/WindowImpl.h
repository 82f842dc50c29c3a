// Inside the layer: what each HWND of the windowing part is made of, and how
// Qt's events become window messages.
#pragma once

#include "CWnd.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QPainter;

namespace user {

enum class WindowClass { Dialog, Button, Static, Progress };

// Windows' fixed caption and frame metrics at 96 dots per inch; top-level
// sizes set in code are outer sizes, Qt's are client sizes.
inline constexpr int kCaptionHeight = 23;
inline constexpr int kFrameWidth = 3;

struct WindowState {
    HWND hwnd = nullptr;
    WindowClass cls = WindowClass::Static;
    UINT id = 0;
    HWND parent = nullptr;
    DWORD style = 0;
    QPointer<QWidget> widget;
    CWnd* attached = nullptr;          // the CWnd that receives the messages
    std::unique_ptr<CWnd> wrapper;     // the layer's own CWnd when none is attached
    QPainter* painter = nullptr;       // set while the window paints
    // Progress bars keep Windows' range and position rules.
    int rangeLow = 0;
    int rangeHigh = 100;
    int position = 0;
    // A static's text or a bar's range and position set since the last frame;
    // the widget shows them when its window next paints.
    std::optional<QString> pendingText;
    bool progressPending = false;
    // Dialogs run modally.
    bool modalEnded = false;
    int modalResult = 0;
};

WindowState* StateOf(HWND hWnd);
// The child window of parent whose control id is id, or null.
HWND ChildWithId(const WindowState& parent, UINT id);
// The window a widget of the layer shows, or null for any other widget.
HWND HandleOfWidget(const QWidget* widget);
// The CWnd's handle, read under the lock that guards its detaching: for a
// thread other than the window's, which may be destroying it meanwhile.
HWND HandleOfFromAnyThread(const CWnd& wnd);

// Above zero while UpdateWindow paints: a top-level window then paints at
// once instead of at its next frame.
inline thread_local int t_paintNow = 0;

// Creates the HWND for a widget the layer has made (not owned by the state;
// Qt's parent-child ownership applies) and routes its events.
HWND CreateLayerWindow(WindowClass cls, QWidget* widget, UINT id, HWND parent, DWORD style);
// Forgets the window (and detaches its CWnd); the widget is deleted by the caller.
void DestroyLayerWindow(HWND hWnd);

// Routes the widget's Qt events to the window's messages: painting, Esc,
// the close box, and a button's clicks to its parent.
void RouteQtEvents(HWND hWnd, QWidget* widget, WindowClass cls);

// Sends WM_ERASEBKGND then WM_PAINT with a device context on `painter`.
void PaintThroughMessages(WindowState& state, QPainter& painter);

LRESULT ClassDefaultProc(WindowState& state, UINT msg, WPARAM wParam, LPARAM lParam);

// Progress rules: an empty range draws an empty bar, positions are clamped.
void ApplyProgress(WindowState& state);

// Asks for the window's repaint and keeps it until ApplyPendingState.
void MarkPending(WindowState& state);

// At most one sync of a top-level window's changes a frame.
class FramePacer {
public:
    // True when this update waits for the next frame (one is then due).
    bool Defer(QWidget* widget);

private:
    std::chrono::steady_clock::time_point m_lastSync{};
    bool m_syncPending = false;
};

// Hands the calling thread's pending control state to the widgets; done
// before a window paints (its frame, UpdateWindow, a capture, showing).
void ApplyPendingState();

} // namespace user
