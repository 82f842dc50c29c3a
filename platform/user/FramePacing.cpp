// Control state shown at the window's next frame, and the frame pacing of
// top-level windows.
#include "WindowImpl.h"

#include "Accessibility.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace user {
namespace {

// Windows whose control state waits for the next frame; each window's
// messages run on its own thread, so the list is that thread's.
thread_local std::vector<HWND> t_pendingWindows;

} // namespace

// Windows draws a static's text and a bar's position when it paints, not when
// they are set: a job of small files sets the status line thousands of times
// a second, and each Qt update of the text costs about as much as a frame.
void MarkPending(WindowState& state)
{
    // Already waiting: its repaint is asked for, the frame takes the newest state.
    if (std::find(t_pendingWindows.begin(), t_pendingWindows.end(), state.hwnd) != t_pendingWindows.end())
        return;
    t_pendingWindows.push_back(state.hwnd);
    // The frame is asked for directly: the control's own update() is folded
    // into a repaint already due (the first expose), which brings no request
    // and so would leave the state waiting for good.
    if (state.widget)
        QCoreApplication::postEvent(state.widget->window(), new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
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
                SetStaticText(label, *state->pendingText);
            state->pendingText.reset();
        }
        if (state->progressPending) {
            state->progressPending = false;
            ApplyProgress(*state);
        }
    }
}

// Windows paints whenever the thread's queue runs dry; here a top-level
// window brings its changes to the screen at most once a frame, because
// a job of small files sets the status line thousands of times a second
// and each repaint costs about as much as fetching a small file.
// UpdateWindow still paints at once.
bool FramePacer::Defer(QWidget* widget)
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

} // namespace user
