// Inside the layer: the GUI thread's native event pump on Qt's event dispatcher.
#pragma once

#include "NativeEventPump.h"

class QAbstractEventDispatcher;

namespace user {

class QtEventPump : public INativeEventPump {
public:
    explicit QtEventPump(QAbstractEventDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    void Pump(bool block, DWORD timeoutMs) override;
    void WakeUp() override;

private:
    QAbstractEventDispatcher* m_dispatcher;
};

} // namespace user
