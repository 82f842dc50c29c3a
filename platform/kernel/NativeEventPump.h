// The hook through which a thread's waits also service a native event
// system (Qt's, on the GUI thread). Without a pump a thread's waits block on
// its queue and handles alone.
#pragma once

#include "WinTypes.h"

class INativeEventPump {
public:
    virtual ~INativeEventPump() = default;
    // Dispatches native events; when `block`, first blocks until a native
    // event arrives, WakeUp is called, or `timeoutMs` passes (INFINITE: no limit).
    virtual void Pump(bool block, DWORD timeoutMs) = 0;
    // Thread-safe: makes a blocked Pump return.
    virtual void WakeUp() = 0;
};

// Installs the pump for the calling thread (null removes it). The pump must
// outlive its installation.
void SetThreadNativeEventPump(INativeEventPump* pump);
