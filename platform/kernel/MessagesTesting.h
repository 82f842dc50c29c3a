// For tests: a record of which retrieval and dispatch calls a thread made,
// and how the message being handled arrived.
#pragma once

#include "Messages.h"

#include <functional>
#include <string_view>

// Called with "GetMessageW", "GetMessageA", "DispatchMessageW" or
// "DispatchMessageA" and the message; null removes the trace.
void SetMessageApiTraceForTesting(std::function<void(std::string_view api, const MSG& msg)> trace);

// True inside a window procedure called for a sent message (from this thread
// or another), false inside one called for a dispatched, posted message.
bool InSentMessageForTesting();

// True while messages sent from other threads wait for the given thread.
bool HasPendingSentMessagesForTesting(DWORD threadId);
