/*
 * Runs one pass of Qt's event dispatcher: without waiting, until something arrives, or for a
 * limited time.
 */
#include "QtEventPump.h"

#include <QAbstractEventDispatcher>
#include <QTimer>

namespace user {

void QtEventPump::Pump(bool block, DWORD timeoutMs)
{
    if (!block) {
        m_dispatcher->processEvents(QEventLoop::AllEvents);
        return;
    }
    if (timeoutMs == INFINITE) {
        m_dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    // A timer event ends the wait when nothing else does.
    QTimer timer;
    timer.setSingleShot(true);
    // QTimer takes an int, so a longer timeout is capped at 0x7FFFFFFF milliseconds before the
    // cast, which could otherwise turn negative.
    timer.start(static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF)));
    m_dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtEventPump::WakeUp() { m_dispatcher->wakeUp(); }

} // namespace user
